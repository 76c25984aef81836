#pragma once

#include "core/book/Enums.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <memory>

class QFile;

// The actions of a served book's activity log (its column `action`).
namespace ActivityLog {
enum Action {
    ClientLogin = Enums::RC_Login, // a client logged in: the login request's code
    ClientLeft = 1000, // a client said goodbye or its connection ended
    ClientRemoved = 1003, // the server removed a client
};
} // namespace ActivityLog

// The program log files ("<name>.log" beside the application) and the
// activity log of a served book (SQLite table `log`).
class Logger : public QObject
{
    Q_OBJECT
public:
    explicit Logger(QObject* parent = nullptr);
    ~Logger() override;

    // Appends one timestamped line; thread-safe; a file that cannot be
    // opened loses the line. A file past 1 MiB is emptied first.
    static void ProgramLog(const QString& logName, const QString& text);
    // Size from which a program log file is emptied before the next line.
    static constexpr qint64 ProgramLogLimit = 1048577;

    // Opens (creating when missing) the activity log at the path.
    void LoadKestLog(const QString& logName, const QString& filePath);
    // Creates the table `log` or adds the columns it lacks.
    bool createLogTable();
    // Appends one row; dropped silently when the log is not loaded.
    void ToKest(
        const QString& device, const QString& user, const QString& address, ActivityLog::Action action);
    void ReleaseKestLog();

    QString connectionName() const { return m_connectionName; }
    bool isLoaded() const { return m_database.isValid(); }

private:
    QSqlDatabase m_database;
    QString m_connectionName;
};

// A program log file kept open while one thread writes many lines through
// it; the lines, their lock and the size rule are those of ProgramLog.
class ProgramLogFile
{
public:
    ProgramLogFile();
    ~ProgramLogFile();
    ProgramLogFile(const ProgramLogFile&) = delete;
    ProgramLogFile& operator=(const ProgramLogFile&) = delete;

    // Appends one timestamped line to "<logName>.log" (reopened when the
    // name changes); a file that cannot be opened loses the line.
    void Write(const QString& logName, const QString& text);

private:
    QString m_name;
    std::unique_ptr<QFile> m_file;
};
