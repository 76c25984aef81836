#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class DBManager;
class MainWindow;
class QListWidget;
class QToolButton;

// The Control page: lists the book folders and manages the books.
class sdiBooks : public QWidget
{
    Q_OBJECT
public:
    explicit sdiBooks(MainWindow* window);

    void LoadBooks(QString name);
    void SelectBook(const QString& name);
    bool WorkAsServer(QString name);
    void GatherAllEvents();
    void GatherBookEvents(const QString& bookName);
    void stopBook(QString name);

    QString selectedBook;
    QHash<QString, DBManager*> runningBooks;

private:
    void listSelectionChanged();

    MainWindow* mainWindow;
    QListWidget* listBooks;
    QToolButton* btnCreate;
    QToolButton* btnPassword;
};
