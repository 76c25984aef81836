#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

class QSslSocket;

// An HTTPS server on 127.0.0.1 (ephemeral port) for tests, with a certificate
// for 127.0.0.1 signed by an authority made for this object alone. Answers
// each GET from a table of paths; every request is recorded.
class LocalHttpsServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/html; charset=utf-8";
        int delayMs = 0; // wait before answering
        bool silent = false; // read the request, never answer
        int dripMs = 0; // with a value, the body goes out one byte per interval
    };

    LocalHttpsServer();
    ~LocalHttpsServer() override;

    // Listening, with its certificate made.
    bool isValid() const { return m_valid; }
    QSslCertificate authority() const { return m_authority; }
    // Adds the authority to the process's default TLS configuration, so that
    // clients verifying as usual accept this server.
    void trustAuthority() const;

    // https://127.0.0.1:<port><pathAndQuery>
    QUrl url(const QString& pathAndQuery) const;

    void setAnswer(const QString& pathAndQuery, const Answer& answer);
    // Paths without an answer get 404.
    void reset();
    // Path and query of every request received, in order.
    QStringList requests;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void serve(QSslSocket* socket, const QString& target);

    bool m_valid = false;
    QSslCertificate m_authority;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QHash<QString, Answer> m_answers;
};
