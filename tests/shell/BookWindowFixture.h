#pragma once

#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "shell/window/MainWindow.h"
#include "tests/support/FixtureBooks.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/TempBooks.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <memory>

// The main window over a temporary application folder holding two fixture
// books: "Plain" and "Secret", the same book under a password. Test classes
// derive from it and call its steps from their own init and cleanup slots.
class BookWindowFixture
{
protected:
    const QString Plain = QStringLiteral("Plain");
    const QString Secret = QStringLiteral("Secret");
    const QString Password = QStringLiteral("s3cret pass");

    ProcessServices services;
    std::unique_ptr<TempBooks> app;
    std::unique_ptr<MainWindow> window;

    void initCase()
    {
        services.setUp();
        TestDb::registerDriver();
    }

    // QVERIFY on the result.
    bool initBooks()
    {
        app = std::make_unique<TempBooks>();
        services.setAppFolder(app->appPath());
        MainWindow::SetTrayAvailability(1);
        return FixtureBooks::make(app->bookDbPath(Plain), "bookview/book.sql")
            && FixtureBooks::make(app->bookDbPath(Secret), "bookview/book.sql")
            && FixtureBooks::protect(app->bookDbPath(Secret), Password);
    }

    void cleanupBooks()
    {
        window.reset();
        app.reset();
        services.setAppFolder(QString());
        MainWindow::SetTrayAvailability(-1);
        MainWindow::SetAutoCloseMinuteMs(60000);
        qApp->setStyleSheet(QString());
    }

    // The global ini file gets the values, then the window starts on it.
    MainWindow* startWindow(const QVariantMap& ini)
    {
        QSettings file(app->globalIniPath(), QSettings::IniFormat);
        for (auto it = ini.begin(); it != ini.end(); ++it)
            file.setValue(it.key(), it.value());
        file.sync();
        window = std::make_unique<MainWindow>();
        window->show();
        window->Init(QString());
        return window.get();
    }

    // Types the next of the passwords into each prompt and presses Open;
    // rejects the prompt when none is left.
    static void typePasswords(ModalAnswerer& answerer, QStringList passwords, int* prompts)
    {
        answerer.setHandler([passwords, prompts](QWidget* w) mutable {
            if (w->objectName() != QLatin1String("modalPassword"))
                return;
            ++*prompts;
            if (passwords.isEmpty())
                return;
            w->findChild<QLineEdit*>("editPassword")->setText(passwords.takeFirst());
            w->findChild<QPushButton*>("ctrl_Ok")->click();
        });
    }
};
