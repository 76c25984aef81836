#pragma once

#include <QFile>
#include <QtGlobal>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KB_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KB_ADDRESS_SANITIZER 1
#endif
#endif

// Caps the address space of this process at what it uses now plus
// `headroomBytes`, for the lifetime of the object, so that an allocation
// larger than the headroom fails as it would on a small machine. Not
// available under the address sanitizer, whose shadow memory needs more.
class AddressSpaceCap
{
public:
    static bool Available()
    {
#ifdef KB_ADDRESS_SANITIZER
        return false;
#else
        return true;
#endif
    }

    explicit AddressSpaceCap(qint64 headroomBytes)
    {
        getrlimit(RLIMIT_AS, &m_old);
        if (!Available())
            return;
        rlimit cap = m_old;
        cap.rlim_cur = rlim_t(usedBytes() + headroomBytes);
        m_set = setrlimit(RLIMIT_AS, &cap) == 0;
    }
    ~AddressSpaceCap()
    {
        if (m_set)
            setrlimit(RLIMIT_AS, &m_old);
    }
    AddressSpaceCap(const AddressSpaceCap&) = delete;
    AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

    bool isSet() const
    {
        return m_set;
    }

    // The process's address space now (the first field of /proc/self/statm).
    static qint64 usedBytes()
    {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return 0;
        return statm.readAll().split(' ').value(0).toLongLong() * qint64(sysconf(_SC_PAGESIZE));
    }

private:
    rlimit m_old {};
    bool m_set = false;
};
