#pragma once

#include <QByteArray>
#include <QIODevice>

#include <cstring>

// A device that hands out only what has "arrived" so far, as a connection
// does between two notifications.
class Arrivals : public QIODevice
{
public:
    Arrivals() { open(QIODevice::ReadOnly); }
    void feed(const QByteArray& bytes) { m_data += bytes; }
    qint64 bytesAvailable() const override { return m_data.size() + QIODevice::bytesAvailable(); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        const qint64 n = qMin<qint64>(max, m_data.size());
        if (n > 0)
            memcpy(out, m_data.constData(), size_t(n));
        m_data.remove(0, int(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
};
