/*
 * Runs a small HTTPS server on loopback that gives canned answers to a test's requests. The
 * constructor makes an authority and a server certificate in memory, carries them over to Qt as
 * PEM and starts listening only if each step worked. Each connection gets an encrypting socket
 * that gathers bytes until a request header is complete; the request target is then looked up in
 * the answer table and answered at once, after a delay, byte by byte or not at all. This all runs
 * on signals and timers, so the server's thread must keep its event loop running while a client
 * waits.
 */
#include "tests/support/LocalHttpsServer.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// The key is empty when generation fails, which the constructor checks before using it.
Key newKey()
{
    return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context gives the extension code both certificates: "hash" is computed from the public
    // key of `cert`, and "keyid" is taken from the key identifier of `issuer`. So the public key
    // must be set first, and an issuer must already carry its own identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    // X509_add_ext stores a copy, so the extension is freed here whether or not it was added; -1
    // appends it.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key`, signed by `issuerKey` (self-signed without issuer).
Cert makeCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey)
{
    Cert cert(X509_new(), &X509_free);
    X509* x = cert.get();
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    // Valid from one hour ago, so that a small clock difference does not matter, until 30 days
    // (2,592,000 seconds) from now.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // A self-signed certificate copies its own subject, so the name has to be filled in before
    // this call.
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : x;
    bool ok = addExtension(x, signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        // Clients connecting to an IP address match it against the IP entry of the alternative
        // names, so the common name alone would not do. The authority key identifier is read from
        // the issuer, which got its own through the call above when it was made.
        ok = ok && addExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE")
            && addExtension(x, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment")
            && addExtension(x, signer, NID_ext_key_usage, "serverAuth")
            && addExtension(x, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")
            && addExtension(x, signer, NID_authority_key_identifier, "keyid:always");
    } else {
        ok = ok && addExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE")
            && addExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    // X509_sign returns the signature's size, so zero or less is a failure, and the caller then
    // gets an empty pointer.
    if (!ok || X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        cert.reset();
    return cert;
}

QByteArray certificatePem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO, so they are copied before it is freed.
    QByteArray pem(data, int(size));
    BIO_free(bio);
    return pem;
}

QByteArray keyPem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // Without a cipher the key is written unencrypted, so QSslKey can read it back with no
    // passphrase.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, int(size));
    BIO_free(bio);
    return pem;
}

// A status not listed still gives a well-formed status line, for example "HTTP/1.1 503 Status".
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}
} // namespace

LocalHttpsServer::LocalHttpsServer()
{
    Key caKey = newKey();
    Key serverKey = newKey();
    if (!caKey || !serverKey)
        return;
    // Shared by all objects of the process: the first takes 1 for its authority and 2 for its
    // server, the next 3 and 4. The authorities all bear the same name, so repeated serials would
    // give different certificates the same issuer and serial.
    static long serial = 1;
    Cert ca = makeCertificate(caKey.get(), "Test authority", serial++, nullptr, nullptr);
    if (!ca)
        return;
    Cert server = makeCertificate(serverKey.get(), "127.0.0.1", serial++, ca.get(), caKey.get());
    if (!server)
        return;
    m_authority = QSslCertificate(certificatePem(ca.get()), QSsl::Pem);
    m_certificate = QSslCertificate(certificatePem(server.get()), QSsl::Pem);
    m_key = QSslKey(keyPem(serverKey.get()), QSsl::Ec, QSsl::Pem);
    // Listening stands last in the chain, so no port is opened when the certificates, the key or
    // TLS support are lacking. Port 0 lets the system pick a free one, which url() reads back.
    m_valid = !m_authority.isNull() && !m_certificate.isNull() && !m_key.isNull() && QSslSocket::supportsSsl()
        && listen(QHostAddress::LocalHost, 0);
}

LocalHttpsServer::~LocalHttpsServer() = default;

void LocalHttpsServer::trustAuthority() const
{
    // The default configuration is handed out as a copy, so the change counts only once it is set
    // again. reset() does not take the authority out.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificate(m_authority);
    QSslConfiguration::setDefaultConfiguration(config);
}

QUrl LocalHttpsServer::url(const QString& pathAndQuery) const
{
    // The path is filled in last, so that a "%20" in it is not taken for a place marker.
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(serverPort()).arg(pathAndQuery));
}

void LocalHttpsServer::setAnswer(const QString& pathAndQuery, const Answer& answer)
{
    // The key must equal the request target to the letter: "/a" and "/a?x=1" are separate entries.
    // A second answer for the same target replaces the first.
    m_answers.insert(pathAndQuery, answer);
}

void LocalHttpsServer::reset()
{
    m_answers.clear();
    requests.clear();
}

void LocalHttpsServer::incomingConnection(qintptr descriptor)
{
    // The socket is handled here and not queued as a pending connection, so
    // nextPendingConnection() has nothing to return.
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // A header may arrive in several pieces; this buffer collects them and is deleted with its
    // socket.
    auto* request = new QByteArray;
    connect(socket, &QObject::destroyed, [request] { delete request; });
    connect(socket, &QSslSocket::readyRead, this, [this, socket, request] {
        request->append(socket->readAll());
        const int end = request->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // "GET /a?x=1 HTTP/1.1" splits into three parts, of which the second is the target. A line
        // with fewer than two parts gives an empty target.
        const QList<QByteArray> line = request->left(request->indexOf("\r\n")).split(' ');
        request->clear();
        serve(socket, line.size() >= 2 ? QString::fromLatin1(line.at(1)) : QString());
    });
    socket->startServerEncryption();
}

void LocalHttpsServer::serve(QSslSocket* socket, const QString& target)
{
    requests << target;
    Answer missing;
    missing.status = 404;
    missing.body = "not found";
    const Answer answer = m_answers.value(target, missing);
    // The request is already recorded and the connection stays open, so the client runs into its
    // own timeout.
    if (answer.silent)
        return;
    const QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status)
        + "\r\nContent-Type: " + answer.contentType
        + "\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    // The client may hang up during a delay or a drip, and the socket is then deleted; the guard
    // turns null in that case.
    QPointer<QSslSocket> guard(socket);
    auto finish = [guard] {
        if (guard)
            guard->disconnectFromHost();
    };
    auto send = [guard, head, answer, finish] {
        if (!guard)
            return;
        if (answer.dripMs <= 0) {
            guard->write(head + answer.body);
            finish();
            return;
        }
        guard->write(head);
        // The timer is a child of the socket and the counter goes with the timer, so a lost
        // connection ends the drip and frees both.
        auto* timer = new QTimer(guard);
        auto* sent = new int(0);
        QObject::connect(timer, &QObject::destroyed, [sent] { delete sent; });
        QObject::connect(timer, &QTimer::timeout, guard, [guard, timer, sent, answer, finish] {
            // With the body "abc" and dripMs 50, the bytes leave at about 50, 100 and 150 ms and
            // the connection closes at 200. The head has already announced the full length of 3.
            if (*sent >= answer.body.size()) {
                timer->stop();
                finish();
                return;
            }
            guard->write(answer.body.mid((*sent)++, 1));
        });
        timer->start(answer.dripMs);
    };
    if (answer.delayMs > 0)
        QTimer::singleShot(answer.delayMs, socket, send);
    else
        send();
}
