#pragma once

// A book page of a fixture book on the real request engine (BookPageRoad.h),
// and what the tests of the page's panels share besides.
#include "bookview/page/formBook.h"
#include "core/app/usefulFunctions.h"
#include "tests/bookview/BookPageRoad.h"
#include "tests/support/ProcessServices.h"
#include "widgets/dialogs/panelProgress.h"

#include <QApplication>
#include <QByteArray>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPushButton>
#include <QSqlDatabase>
#include <QtTest>

#include <functional>

#include <memory>

// A handler for ModalAnswerer: in the record editor, appends " renamed" to
// the record's title and saves.
inline std::function<void(QWidget*)> renameInEditor()
{
    return [](QWidget* dlg) {
        auto* key = dlg->findChild<QLineEdit*>(QStringLiteral("QLineEdit__1__0"));
        auto* save = dlg->findChild<QPushButton*>(QStringLiteral("ctrl_Save"));
        if (!key || !save)
            return;
        key->setText(key->text() + QStringLiteral(" renamed"));
        save->click();
    };
}

// For ModalAnswerer::setReady: a dialog is ready once its progress overlay
// (the tag picker's loading state) is gone.
inline bool doneLoading(QWidget* dlg)
{
    const panelProgress* overlay = dlg->findChild<panelProgress*>();
    return !overlay || overlay->isHidden();
}

// Runs the test classes of one program, in order; fails when any fails.
template <typename Test> int runTestClass(int argc, char** argv)
{
    Test tests;
    return QTest::qExec(&tests, argc, argv);
}
// The translator (English), the utility object (dates as "dd.MM.yyyy") and
// the "KSQLITE" driver that the view tests need, for the whole run.
struct ViewTestServices
{
    ViewTestServices()
        : services(ProcessServices::All)
    {
        services.useful().dateFormat = QStringLiteral("dd.MM.yyyy");
        TestDb::registerDriver();
    }
    ProcessServices services;
};

template <typename... Tests> int runTestClasses(int argc, char** argv)
{
    QApplication app(argc, argv);
    ViewTestServices services;
    int status = 0;
    ((status |= runTestClass<Tests>(argc, argv)), ...);
    return status;
}
