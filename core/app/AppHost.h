#pragma once

#include <QDir>
#include <QString>

#include "core/book/Enums.h"

class QSqlDatabase;
class QWidget;
class Settings;

// Message boxes and questions (modal): widgets' MessageBoxes in the window,
// a recording fake in the tests. A null parent means the main window.
// Question returns QMessageBox::Yes or QMessageBox::No.
class AppMessages
{
public:
    virtual ~AppMessages() = default;

    virtual void msgBox(const QString& text, Enums::MessageType type, QWidget* parent = nullptr) = 0;
    virtual void msgBox(
        const QString& title, const QString& text, Enums::MessageType type, QWidget* parent = nullptr)
        = 0;
    virtual int Question(const QString& title, const QString& text, bool defaultYes) = 0;
    virtual int Question(const QString& title, const QString& text, const QString& yesText,
        const QString& noText, bool defaultYes, QWidget* parent = nullptr)
        = 0;
};

// The services of the main window that every page, panel and dialog of the
// layers below the shell uses. The main window implements it; tests use
// FakeAppHost of tests/support. Layers add what only they need in interfaces
// of their own derived from this one (virtually, so that the window holds one
// AppHost).
class AppHost
{
public:
    virtual ~AppHost() = default;

    // The main window as parent of dialogs and message boxes.
    virtual QWidget* HostWindow() = 0;

    // Folder of that name inside the Books folder (made first when `create`
    // is set); the Books folder itself when the name is empty or the folder
    // is missing and not made.
    virtual QDir Dir(QString name, bool create) = 0;
    // Absolute path of the "Books" folder.
    virtual QString BooksPath() const = 0;
    // The folder last used in a file dialog (global ini key "LP").
    virtual QString LastPath() const = 0;
    virtual void SetLastPath(const QString& folder) = 0;
    // The global settings of this run.
    virtual Settings& GlobalSettings() = 0;
    // The colour theme in force for this run, as those settings hold it
    // (every value other than Blue is Standard).
    Enums::Theme Theme();
    // Name of the book open in the window; empty when none.
    virtual QString CurrentBook() const = 0;
    // Number of books in the left column.
    virtual int BookCount() const = 0;

    // The window's message boxes and questions; the calls below pass on to
    // them.
    virtual AppMessages& Messages() = 0;
    void msgBox(const QString& text, Enums::MessageType type, QWidget* parent = nullptr)
    {
        Messages().msgBox(text, type, parent);
    }
    void msgBox(const QString& title, const QString& text, Enums::MessageType type, QWidget* parent = nullptr)
    {
        Messages().msgBox(title, text, type, parent);
    }
    int Question(const QString& title, const QString& text, bool defaultYes)
    {
        return Messages().Question(title, text, defaultYes);
    }
    int Question(const QString& title, const QString& text, const QString& yesText, const QString& noText,
        bool defaultYes, QWidget* parent = nullptr)
    {
        return Messages().Question(title, text, yesText, noText, defaultYes, parent);
    }

    // The progress overlay over the whole window.
    virtual void ShowProgress(bool white, bool secondStyle, bool showCancel) = 0;
    virtual void SetProgressTitle(QString text) = 0;
    virtual void HideProgress() = 0;

    // The pop-up hint at a global position (shown at y + 27).
    virtual void ShowHint(const QString& text, int x, int y, int duration, bool alignRight) = 0;
    virtual void HideHint() = 0;

    // Opens the named book as the current one and shows its page, selecting
    // the record recId unless it is -1.
    virtual void OpenBook(QString name, int recId, bool openEditor) = 0;
    // The "KSQLITE" connection of a book (or work folder) in the Books folder,
    // opened with the password and its schema brought up to date; *ok tells
    // whether it could be read.
    virtual QSqlDatabase TryOpenDb(
        QString name, bool* ok, QString password, bool showErrors, bool closeAfter, bool force)
        = 0;
};
