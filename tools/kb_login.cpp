// kb_login: adds, changes and removes the logins of a served book.
//
//   kb_login BOOK add LOGIN       the password is read from standard input
//   kb_login BOOK change LOGIN    likewise
//   kb_login BOOK remove LOGIN
//   kb_login BOOK list
//
// BOOK is the book's folder (holding "KestBook1_0.ini") or the ini file.
// Logins and passwords may not contain ':' (the login payload's separator).

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

#include "core/files/IniFile.h"
#include "network/login/LoginStore.h"

namespace {

// Prints the forms of the command line to standard error and returns the exit code 2, so that
// callers can write `return usage()`; an operation that fails gives 1 instead.
int usage()
{
    std::fprintf(stderr,
        "usage: kb_login BOOK add|change LOGIN   (password on standard input)\n"
        "       kb_login BOOK remove LOGIN\n"
        "       kb_login BOOK list\n");
    return 2;
}

// Takes one line of standard input as the password. The prompt and the closing newline appear only
// on a terminal, so piped input takes the same path silently; an input that ends at once gives an
// empty password.
QString readPassword()
{
    const bool tty = isatty(STDIN_FILENO);
    termios saved {};
    if (tty) {
        std::fprintf(stderr, "Password: ");
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        // Only the echo is switched off, so editing the line still works while nothing typed is
        // shown.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        // The terminal keeps its settings after the program ends, so without this the user's shell
        // would stay without echo.
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    // getline removes the newline but not a carriage return before it: "abc\r\n" arrives as
    // "abc\r" and becomes "abc".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    QString password = QString::fromStdString(line);
    std::fill(line.begin(), line.end(), '\0');
    return password;
}

// Turns a store result into the exit code, 0 for Done and 1 otherwise. `error` matters only for
// WriteFailed, where an empty one gives a general message.
int report(LoginStore::Result result, const QString& login, const QString& error)
{
    switch (result) {
    case LoginStore::Done:
        return 0;
    case LoginStore::Exists:
        std::fprintf(stderr, "kb_login: login \"%s\" exists already\n", qPrintable(login));
        return 1;
    case LoginStore::Missing:
        std::fprintf(stderr, "kb_login: no login \"%s\"\n", qPrintable(login));
        return 1;
    case LoginStore::Invalid:
        std::fprintf(stderr,
            "kb_login: a login must not be empty; logins and passwords may not contain ':' "
            "or control characters, logins not '/' or '\\'\n");
        return 1;
    case LoginStore::WriteFailed:
        if (error.isEmpty())
            std::fprintf(stderr, "kb_login: cannot write the book's ini file\n");
        else
            std::fprintf(stderr, "kb_login: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage();
    QString iniPath = args[0];
    if (QFileInfo(iniPath).isDir())
        iniPath = QDir(iniPath).filePath(QStringLiteral("KestBook1_0.ini"));
    // QSettings takes a missing file for an empty one, so a mistyped path has to be caught here.
    if (!QFileInfo::exists(iniPath)) {
        std::fprintf(stderr, "kb_login: %s is not a book's ini file\n", qPrintable(iniPath));
        return 1;
    }
    // Runs before the command is looked at, so for list too. A file that stays exposed only brings
    // a warning; the command goes on.
    switch (LoginStore::RestrictToOwner(iniPath)) {
    case LoginStore::MadeOwnerOnly:
        std::fprintf(stderr, "kb_login: %s was open to other users: made owner-only\n", qPrintable(iniPath));
        break;
    case LoginStore::StillExposed:
        std::fprintf(stderr, "kb_login: %s is open to other users and could not be made owner-only\n",
            qPrintable(iniPath));
        break;
    case LoginStore::NotExposed:
        break;
    }
    const QString command = args[1];
    if (command == QLatin1String("list") && args.size() == 2) {
        QByteArray bytes;
        QString error;
        // Read only to learn whether it can be: QSettings would show an unreadable file as one
        // without logins.
        if (!IniFile::ReadWhole(iniPath, &bytes, &error)) {
            std::fprintf(stderr, "kb_login: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
        QSettings ini(iniPath, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("Logins"));
        for (const QString& login : ini.childKeys())
            std::printf("%s\n", login.toUtf8().constData());
        return 0;
    }
    // list with a third argument passes this test and ends at the usage text below, as an unknown
    // command does.
    if (args.size() != 3)
        return usage();
    const QString login = args[2];
    QString error;
    if (command == QLatin1String("remove"))
        return report(LoginStore::Remove(iniPath, login, &error), login, error);
    if (command != QLatin1String("add") && command != QLatin1String("change"))
        return usage();
    // Checked before the prompt, so nobody types a password for a login that would be refused.
    if (!LoginStore::ValidLogin(login))
        return report(LoginStore::Invalid, login, error);
    QString password = readPassword();
    const LoginStore::Result result = command == QLatin1String("add")
        ? LoginStore::Add(iniPath, login, password, &error)
        : LoginStore::Change(iniPath, login, password, &error);
    LoginStore::Wipe(password);
    return report(result, login, error);
}
