#pragma once
#include <QByteArray>
#include <QIODevice>

// A write-only device that accepts the first N bytes and then fails every
// write, as a full disk would.
class FailingFile : public QIODevice
{
public:
    explicit FailingFile(qint64 limit, QObject* parent = nullptr)
        : QIODevice(parent)
        , m_limit(limit)
    {
    }

    QByteArray written() const { return m_data; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (m_data.size() + len > m_limit) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        m_data.append(data, int(len));
        return len;
    }

private:
    qint64 m_limit;
    QByteArray m_data;
};
