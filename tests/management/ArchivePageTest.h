#pragma once

#include "management/books/sdiBooks.h"
#include "tests/management/ManagementTestBooks.h"
#include "tests/support/FakeControlHost.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/ProcessServices.h"

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

// The setting of the tests of whole-book export and import: a Books folder,
// the Control page's host, and the page driven through its dialogs as a
// user drives it.
class ArchivePageTest : public QObject
{
protected:
    void setUpSuite()
    {
        TestDb::registerDriver();
        qRegisterMetaType<projectInfo>();
        services.setUp(ProcessServices::Utilities);
    }
    void setUpCase()
    {
        app = std::make_unique<TempBooks>();
        host = std::make_unique<FakeControlHost>(app->booksPath(), app->globalIniPath());
        host->lastPath = app->appPath();
    }
    void tearDownCase()
    {
        host.reset();
        app.reset();
    }

    // The page's list selects the book, as a click does.
    static void selectBook(sdiBooks& page, const QString& name)
    {
        auto* list = page.findChild<QListWidget*>(QStringLiteral("listBooks"));
        const auto items = list->findItems(name, Qt::MatchExactly);
        QVERIFY(!items.isEmpty());
        list->setCurrentItem(items.first());
    }

    // Runs the export dialog for the selected book and presses Export.
    static void exportSelected(sdiBooks& page, const QString& path, const QString& remarks = QString())
    {
        ModalAnswerer answerer;
        answerer.setHandler([&](QWidget* w) {
            if (w->objectName() != QLatin1String("modalExport"))
                return;
            w->findChild<QPlainTextEdit*>(QStringLiteral("plainTextRemarks"))->setPlainText(remarks);
            // The path field is read-only for the user; the file dialog fills it.
            w->findChild<QLineEdit*>(QStringLiteral("editPath"))->setText(path);
            w->findChild<QPushButton*>(QStringLiteral("ctrl_Ok"))->click();
        });
        page.findChild<QToolButton*>(QStringLiteral("btn_Export"))->click();
    }

    // Imports the archive, confirming `name` in the import dialog (or
    // cancelling when it is empty), after `atDialog` ran there; returns the
    // dialog's name field as shown.
    static QString importArchive(
        sdiBooks& page, const QString& path, const QString& name, const std::function<void()>& atDialog = {})
    {
        QString proposed;
        ModalAnswerer answerer;
        answerer.setHandler([&](QWidget* w) {
            if (w->objectName() != QLatin1String("modalImport"))
                return;
            if (atDialog)
                atDialog();
            auto* edit = w->findChild<QLineEdit*>(QStringLiteral("editName"));
            proposed = edit->text();
            if (name.isEmpty()) {
                w->findChild<QPushButton*>(QStringLiteral("ctrl_Cancel"))->click();
                return;
            }
            edit->setText(name);
            w->findChild<QPushButton*>(QStringLiteral("ctrl_Ok"))->click();
            // A refused name keeps the dialog open; closing it then emits nothing.
            if (w->isVisible())
                qobject_cast<QDialog*>(w)->reject();
        });
        page.importBook(path);
        return proposed;
    }

    ProcessServices services;
    std::unique_ptr<TempBooks> app;
    std::unique_ptr<FakeControlHost> host;
};
