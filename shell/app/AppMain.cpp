#include "shell/app/AppMain.h"

#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Str2.h"
#include "core/text/Translator.h"
#include "management/archive/BookArchive.h"
#include "shell/app/SingleApplication.h"
#include "shell/window/GlIntegrationOff.h"
#include "shell/window/MainWindow.h"
#include "storage/sql/DB.h"
#include "storage/sql/SQLiteCipherDriver.h"
#include "widgets/dialogs/ErrorBox.h"
#include "widgets/style/KestStyle.h"

#include <QDir>
#include <QIcon>
#include <QLocale>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlDriverCreator>

namespace {

// The language of a message shown before the main window exists: the
// global "Lg" setting when there is one (read only), else the system's.
QString startLanguage()
{
    const QString chosen
        = QSettings(Settings::IniPath(), QSettings::IniFormat).value(QStringLiteral("Lg")).toString();
    return chosen.isEmpty() ? Str2::LangCode(QLocale::system().language()) : chosen;
}

} // namespace

int RunKestBook(
    int argc, char* argv[], const QString& appFolder, const std::function<void(MainWindow&)>& afterInit)
{
    const QString startArgument = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (!appFolder.isEmpty())
        Settings::SetAppFolder(appFolder);

    GlIntegrationOff noGl;
    SingleApplication app(argc, argv, QString());
    noGl.platformStarted();
    if (app.isRunning() && app.HandOver(QStringLiteral("message from other instance")))
        return 0;
    if (app.failed()) {
        // Never unguarded: this start says why it does not run, and ends.
        Translator translator(startLanguage());
        translator.LoadLanguages();
        const QString text = app.guardError();
        qWarning("%s", qPrintable(text));
        ErrorBox::Show(text);
        return 1;
    }
    // Only the instance that runs: a later start that hands over leaves the
    // running one's work folders alone.
    BookArchive::CleanUpAtStart(QDir(Settings::AppFolder()).filePath(QStringLiteral("Books")));

    auto* translator = new Translator(Str2::LangCode(QLocale::system().language()));
    translator->LoadLanguages();
    auto* useful = new usefulFunctions();

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/img/img/book.png")));
    QApplication::setStyle(new KestStyle);
    DB::SetMessageHook(&ErrorBox::Show);
    QSqlDatabase::registerSqlDriver(QStringLiteral("KSQLITE"), new QSqlDriverCreator<SQLiteCipherDriver>);

    int result = 0;
    {
        MainWindow window;
        window.show();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        window.Init(startArgument);
        if (afterInit)
            afterInit(window);
        result = app.exec();
    }
    delete useful;
    delete translator;
    return result;
}
