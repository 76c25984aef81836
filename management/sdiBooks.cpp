/*
 * Lists the subfolders of the Books folder that hold a book and keeps selectedBook in step with
 * the chosen row. Loading and selecting go through the list widget alone: its row signal leads to
 * listSelectionChanged, which stores the name and switches the Password button. A click on that
 * button is passed on as PasswordRequested, for the window to act on. Apart from this,
 * runningBooks is the set of names that WorkAsServer consults and stopBook shortens.
 */
#include "management/sdiBooks.h"

#include "core/Translator.h"
#include "core/AppHost.h"

#include <QDir>
#include <QHBoxLayout>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

sdiBooks::sdiBooks(AppHost* window)
    : QWidget(window->HostWindow()), mainWindow(window)
{
    setObjectName(QStringLiteral("sdiBooks"));
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    btnCreate = new QToolButton(this);
    btnCreate->setObjectName(QStringLiteral("btn_Create"));
    btnCreate->setText(Translator::T(QStringLiteral("Create")));
    btnPassword = new QToolButton(this);
    btnPassword->setObjectName(QStringLiteral("btn_Password"));
    btnPassword->setText(Translator::T(QStringLiteral("Password")));
    btnPassword->setEnabled(false);
    buttons->addWidget(btnCreate);
    buttons->addWidget(btnPassword);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    listBooks = new QListWidget(this);
    listBooks->setObjectName(QStringLiteral("listBooks"));
    layout->addWidget(listBooks, 1);
    connect(listBooks, &QListWidget::currentRowChanged, this, &sdiBooks::listSelectionChanged);
    connect(btnPassword, &QToolButton::clicked, this, &sdiBooks::PasswordRequested);
    // Must follow the creation of btnPassword and the connections, because selecting the first row
    // already runs listSelectionChanged, which uses that button.
    LoadBooks(QString());
    GatherAllEvents();
}

void sdiBooks::LoadBooks(QString name)
{
    listBooks->clear();
    const QDir books(mainWindow->BooksPath());
    const QStringList folders =
        books.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& folder : folders) {
        if (folder == QLatin1String("_import") || folder == QLatin1String("_export"))
            continue;
        const QDir dir(books.filePath(folder));
        // Either file is enough to make the folder a book; other folders are passed over.
        if (dir.exists(QStringLiteral("KestBook1_0.ini")) ||
            dir.exists(QStringLiteral("KestBook1_0.kdb")))
            listBooks->addItem(folder);
    }
    // An empty or unknown name matches no entry, so the first row is taken instead.
    const auto found = listBooks->findItems(name, Qt::MatchExactly);
    if (!found.isEmpty())
        listBooks->setCurrentItem(found.first());
    else if (listBooks->count() > 0)
        listBooks->setCurrentRow(0);
}

void sdiBooks::SelectBook(const QString& name)
{
    if (name.isEmpty() && listBooks->count() == 0) {
        // The hint hangs on the button's top right corner: a corner at (300, 200) puts it at (310,
        // 173).
        const QPoint p = btnCreate->mapToGlobal(QPoint(btnCreate->width(), 0));
        mainWindow->ShowHint(
            Translator::T(QStringLiteral("Create new book")), p.x() + 10, p.y() - 27, 10000, false);
        return;
    }
    // An unknown name leaves the selection as it was.
    const auto found = listBooks->findItems(name, Qt::MatchExactly);
    if (!found.isEmpty())
        listBooks->setCurrentItem(found.first());
}

void sdiBooks::listSelectionChanged()
{
    QListWidgetItem* item = listBooks->currentItem();
    selectedBook = item ? item->text() : QString();
    btnPassword->setEnabled(!selectedBook.isEmpty());
}

bool sdiBooks::WorkAsServer(QString name)
{
    return runningBooks.contains(name);
}

void sdiBooks::GatherAllEvents() {}

void sdiBooks::GatherBookEvents(const QString& /*bookName*/) {}

void sdiBooks::stopBook(QString name)
{
    runningBooks.remove(name);
}
