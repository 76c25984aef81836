// Imports a branch archive into a book the way the book page does, for the
// tests that cut the import by killing this process.
// Arguments: the Books folder, the book's name, its password ("" for none),
// the archive, the parent record id and the step to stop at ("none", or
// "records", "synced" for a plain book's unpacked files synced, "file:<n>"
// for the n-th file placed, "files", "committed").
// Prints "at <step>" when it reaches that step and then waits to be killed;
// otherwise "done" and the messages shown, one a line, and exits.
#include "bookview/branch/BranchImport.h"
#include "bookview/branch/BranchTransfer.h"
#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "tests/bookview/BookPageRoad.h"
#include "tests/support/FakeBookPageHost.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/TestDb.h"

#include <QApplication>
#include <QPushButton>

#include <cstdio>
#include <unistd.h>

namespace {
[[noreturn]] void waitToBeKilled(const QByteArray& step)
{
    std::printf("at %s\n", step.constData());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 7)
        return 2;
    const QString books = args.at(1), book = args.at(2), password = args.at(3), archive = args.at(4);
    const int parentId = args.at(5).toInt();
    const QByteArray stop = args.at(6).toUtf8();

    ProcessServices services(ProcessServices::All);
    FakeBookPageHost host(books);
    host.currentBook = book;
    QSqlDatabase db = TestDb::open(books + QLatin1Char('/') + book + QStringLiteral("/KestBook1_0.kdb"), book,
        password, QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000;"));
    if (!db.isOpen())
        return 3;
    LocalRoad road;
    road.booksPath = books;
    road.engine = std::make_unique<Revo>(static_cast<RevoWindowOwner*>(&road));
    road.engine->setParent(nullptr);
    road.engine->SetCurrentBook(book, &db);
    auto* page = new formBook(&host, book, !password.isEmpty(), -1, false);
    road.attach(page);
    page->Load();

    int filesPlaced = 0;
    BranchImport::SetStepHook([&](BranchImport::Step step) {
        switch (step) {
        case BranchImport::Step::RecordsWritten:
            if (stop == "records")
                waitToBeKilled(stop);
            break;
        case BranchImport::Step::FilesSynced:
            if (stop == "synced")
                waitToBeKilled(stop);
            break;
        case BranchImport::Step::FilePlaced:
            if (stop == "file:" + QByteArray::number(++filesPlaced))
                waitToBeKilled(stop);
            break;
        case BranchImport::Step::FilesPlaced:
            if (stop == "files")
                waitToBeKilled(stop);
            break;
        case BranchImport::Step::Committed:
            if (stop == "committed")
                waitToBeKilled(stop);
            break;
        }
    });
    ModalAnswerer answerer;
    answerer.setHandler([](QWidget* w) {
        if (w->objectName() == QLatin1String("modalImport"))
            w->findChild<QPushButton*>(QStringLiteral("ctrl_Ok"))->click();
    });
    page->branches()->importBranch(archive, parentId, 0);
    std::printf("done\n");
    for (const QString& text : host.messages)
        std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
    delete page;
    return 0;
}
