#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

#include "core/book/Enums.h"
#include "fieldeditors/files/OpenedCopies.h"

class FileBoxHost;
class QSqlDatabase;
class QWidget;

// Sends an opened copy's changes back into its protected book: a book
// opened here takes the copy from its own connection a piece at a time; a
// served book takes it in request 22, which carries no more than the
// answer of request 21. A copy its road cannot take keeps its changes, and
// the user is told.
class CopyReturn
{
public:
    using Request = std::function<void(Enums::RCode, const QByteArray&)>;
    using Failures = std::function<void(const QStringList&)>;
    CopyReturn(OpenedCopies* copies, FileBoxHost* host, QWidget* parent, Request request, Failures failures);

    // True when the book holds the copy's content afterwards.
    bool Send(const QString& path);

private:
    bool sendRequest(const QString& path, const OpenedCopies::Outgoing& out);
    bool storeFromCopy(QSqlDatabase db, const QString& path, const OpenedCopies::Outgoing& out);
    void showProgress(const QString& fileName);

    OpenedCopies* copies;
    FileBoxHost* host;
    QWidget* parent;
    Request request;
    Failures failures;
};
