#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class DBManager;
class AppHost;
class QListWidget;
class QToolButton;

// The Control page: lists the book folders and manages the books.
class sdiBooks : public QWidget
{
    Q_OBJECT
public:
    explicit sdiBooks(AppHost* window);

    void LoadBooks(QString name);
    void SelectBook(const QString& name);
    bool WorkAsServer(QString name);
    void GatherAllEvents();
    void GatherBookEvents(const QString& bookName);
    void stopBook(QString name);

    QString selectedBook;
    QHash<QString, DBManager*> runningBooks;

signals:
    // The Password button: the window sets, changes or removes the password
    // of the selected book.
    void PasswordRequested();

private:
    void listSelectionChanged();

    AppHost* mainWindow;
    QListWidget* listBooks;
    QToolButton* btnCreate;
    QToolButton* btnPassword;
};
