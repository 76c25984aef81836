// Serves the engine's fixture book as "Served" (login alice, password
// secret) from a temporary Books folder, with the relay stand-in on
// 127.0.0.1 carrying relayed clients to it, until standard input closes.
// For trying a connection by hand: serve_helper [relay-only]
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

#include "tests/network/ServedBook.h"
#include "tests/support/RelayStandIn.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ServedBook book;
    if (!book.start()) {
        std::fprintf(stderr, "the book did not start\n");
        return 1;
    }
    // "relay-only" names no local-network address in the look-up answer.
    const bool relayOnly = app.arguments().contains(QStringLiteral("relay-only"));
    RelayStandIn relay;
    QString why;
    if (!relay.start(QJsonArray {RelayStandIn::relay("127.0.0.1")},
            QJsonObject {{"Served",
                RelayStandIn::book(
                    relayOnly ? QString() : QStringLiteral("fwAAAQ=="), QString(), book.port, book.port)}},
            &why)) {
        std::fprintf(stderr, "relay stand-in: %s\n", qPrintable(why));
        return 1;
    }
    std::printf("serving \"Served\" on port %d; relay stand-in on 127.0.0.1:95\n", int(book.port));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&]() {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            app.quit();
    });
    return app.exec();
}
