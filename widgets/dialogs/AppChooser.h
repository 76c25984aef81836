#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QListWidget;

// The chooser of an application for a file ("Open with..."). On Windows it is
// the system's own chooser; elsewhere a dialog of ours lists the desktop's
// applications (their desktop entries) that declare the file's type and
// starts the chosen one with the file.
class AppChooser : public QDialog
{
    Q_OBJECT
public:
    struct Application
    {
        QString name;
        QStringList command; // program and arguments, file codes in place
        bool handlesType = false;
    };

    AppChooser(QWidget* parent, const QString& path);

    // Shows the chooser for the file and waits until it is closed.
    static void Run(QWidget* parent, const QString& path);

    // The applications of the desktop entries in these folders, those that
    // declare one of the MIME types first, each group by name.
    static QList<Application> Applications(const QStringList& folders, const QStringList& mimeTypes);
    // The program and arguments of an entry's Exec value for the file:
    // %f and %F become the path, %u and %U its file URL, each as one
    // argument; other field codes are dropped. Empty when unusable.
    static QStringList Command(const QString& exec, const QString& path);
    // Starts the application with the file, without a shell.
    static bool Start(const Application& app, const QString& path);

    QList<Application> applications;

private:
    void accepted();

    QString path;
    QListWidget* list = nullptr;
};
