#pragma once

#include <QByteArray>

#include <ctime>

// Sets the process's local time zone (TZ) for the lifetime of the object and
// restores the one before. The toolkit's local conversions read the C
// library's zone, so they follow at once.
class LocalZone
{
public:
    explicit LocalZone(const QByteArray& zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_before(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone()
    {
        if (m_had)
            qputenv("TZ", m_before);
        else
            qunsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    bool m_had;
    QByteArray m_before;
};
