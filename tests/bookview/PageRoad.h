#pragma once

// The local road of the window for tests of the book page's panels: every
// request of the page runs in the real engine at once, and its answer goes
// back to the page before the emit returns.
#include "bookview/formBook.h"
#include "engine/Revo.h"
#include "engine/RevoOwner.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSqlDatabase>

#include <memory>

class PageRoad : public QObject, public RevoWindowOwner
{
public:
    PageRoad(const QString& bookName, QSqlDatabase* db, const QString& booksPathIn)
        : booksPath(booksPathIn)
    {
        engine = std::make_unique<Revo>(static_cast<RevoWindowOwner*>(this));
        engine->setParent(nullptr);
        engine->SetCurrentBook(bookName, db);
    }

    void attach(formBook* p)
    {
        page = p;
        connect(page, &formBook::RequestData, this, [this](Enums::RCode code, QByteArray data) {
            sent.append({int(code), data});
            engine->HandleRequest(code, data, QString(), 0);
        });
    }
    void Response(int code, QString text) override
    {
        if (page)
            page->HandleAnswer(Enums::RCode(code), text.toUtf8());
    }
    bool EngineLogOn() const override { return false; }
    QString EngineBooksPath() const override { return booksPath; }
    void EngineMessage(const QString&, Enums::MessageType) override { }

    QList<int> codes() const
    {
        QList<int> list;
        for (const auto& s : sent)
            list << s.first;
        return list;
    }

    std::unique_ptr<Revo> engine;
    formBook* page = nullptr;
    QString booksPath;
    QList<QPair<int, QByteArray>> sent;
};
