/*
 * Lists the installed desktop applications for a file and starts the chosen one with it. The
 * constructor derives the file's MIME types, has the entries in the applications folders read,
 * filtered and sorted, and fills the list in that same order, so a row number is also an index
 * into `applications`. Accepting passes the row's application to Start, which has its Exec value
 * turned into a program and arguments and launches it detached. On Windows this dialog is not
 * shown by Run, which hands the file to the system's own chooser.
 */
#include "widgets/dialogs/AppChooser.h"

#include "core/text/Translator.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QMimeDatabase>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The MIME type of the file and the types it inherits from.
QStringList typesOf(const QString& path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QStringList types {type.name()};
    // With aliases and ancestors an application that declares only a parent type still matches: a
    // C++ source also counts as text/plain.
    types << type.aliases() << type.allAncestors();
    return types;
}

// The keys of a desktop entry's main group (no localised keys).
QHash<QString, QString> readEntry(const QString& path)
{
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // A further header, such as that of an action, ends the main group, so its Name and
            // Exec are not taken for the application's.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (!inGroup || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The first of a repeated key counts. A localised one such as "Name[de]" is stored under
        // that full name and so never replaces Name.
        if (!keys.contains(key))
            keys.insert(key, line.mid(eq + 1).trimmed());
    }
    return keys;
}
} // namespace

AppChooser::AppChooser(QWidget* parent, const QString& path)
    : QDialog(parent)
    , path(path)
{
    setObjectName(QStringLiteral("AppChooser"));
    setWindowTitle(Translator::T(QStringLiteral("Open with...")));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QFileInfo(path).fileName(), this);
    // A file name that looks like markup is shown as typed.
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("listApplications"));
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(Translator::T(QStringLiteral("Open")));
    buttons->button(QDialogButtonBox::Cancel)->setText(Translator::T(QStringLiteral("Cancel")));
    layout->addWidget(buttons);

    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    applications = Applications(folders, typesOf(path));
    for (const Application& app : qAsConst(applications)) {
        auto* item = new QListWidgetItem(app.name, list);
        if (app.handlesType) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
    }
    if (list->count() > 0)
        list->setCurrentRow(0);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(list->count() > 0);
    connect(buttons, &QDialogButtonBox::accepted, this, &AppChooser::accepted);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list, &QListWidget::itemDoubleClicked, this, &AppChooser::accepted);
}

void AppChooser::Run(QWidget* parent, const QString& path)
{
#ifdef Q_OS_WIN
    Q_UNUSED(parent);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QProcess::execute(QStringLiteral("rundll32.exe"), {QStringLiteral("shell32,OpenAs_RunDLL"), path});
    QApplication::restoreOverrideCursor();
#else
    AppChooser chooser(parent, path);
    chooser.exec();
#endif
}

// Hides QDialog's signal of the same name, so the connections above reach this method; accept()
// then closes the dialog.
void AppChooser::accepted()
{
    const int row = list->currentRow();
    if (row < 0 || row >= applications.size())
        return;
    Start(applications.at(row), path);
    accept();
}

QList<AppChooser::Application> AppChooser::Applications(
    const QStringList& folders, const QStringList& mimeTypes)
{
    QList<Application> found;
    QSet<QString> seenIds;
    for (const QString& folder : folders) {
        const QFileInfoList entries = QDir(folder).entryInfoList(
            {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo& entry : entries) {
            // An entry of an earlier folder hides one of the same name later.
            if (seenIds.contains(entry.fileName()))
                continue;
            // Noted before the filters below, so an entry marked Hidden in an earlier folder also
            // suppresses its namesake in a later one.
            seenIds.insert(entry.fileName());
            const QHash<QString, QString> desktop = readEntry(entry.absoluteFilePath());
            const auto flag = [&](const char* key) {
                return desktop.value(QLatin1String(key)).compare(QLatin1String("true"), Qt::CaseInsensitive)
                    == 0;
            };
            if (desktop.value(QStringLiteral("Type")) != QLatin1String("Application") || flag("Hidden")
                || flag("NoDisplay"))
                continue;
            const QString exec = desktop.value(QStringLiteral("Exec"));
            const QString name = desktop.value(QStringLiteral("Name"));
            if (exec.isEmpty() || name.isEmpty())
                continue;
            Application app;
            app.name = name;
            // The Exec value is kept whole as the single element; Command splits it once the file
            // is known.
            app.command = QStringList {exec};
            const QStringList types
                = desktop.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            for (const QString& type : qAsConst(types))
                app.handlesType = app.handlesType || mimeTypes.contains(type.trimmed());
            found << app;
        }
    }
    // Applications that declare the type come first, then names in the locale's order; the stable
    // sort leaves equal names in the order they were found.
    std::stable_sort(found.begin(), found.end(), [](const Application& a, const Application& b) {
        if (a.handlesType != b.handlesType)
            return a.handlesType;
        return a.name.localeAwareCompare(b.name) < 0;
    });
    return found;
}

// For "/tmp/a b.txt", `viewer --new %U` gives viewer, --new and the file URL with the blank as
// %20. Codes are replaced after the splitting, so a blank in the path cannot break it into two
// arguments.
QStringList AppChooser::Command(const QString& exec, const QString& path)
{
    QStringList command;
    const QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    bool fileGiven = false;
    for (const QString& word : QProcess::splitCommand(exec)) {
        if (word == QLatin1String("%f") || word == QLatin1String("%F")) {
            command << path;
            fileGiven = true;
        } else if (word == QLatin1String("%u") || word == QLatin1String("%U")) {
            command << url;
            fileGiven = true;
        } else if (word.size() == 2 && word.at(0) == QLatin1Char('%')) {
            continue; // %i, %c, %k and the deprecated codes
        } else {
            QString arg = word;
            arg.replace(QLatin1String("%%"), QLatin1String("%"));
            command << arg;
        }
    }
    if (command.isEmpty())
        return {};
    // An entry without a file code gets the path as its last argument.
    if (!fileGiven)
        command << path;
    return command;
}

// False when the command is unusable or the program cannot be started; a started one does not end
// with this program.
bool AppChooser::Start(const Application& app, const QString& path)
{
    const QStringList command = Command(app.command.value(0), path);
    if (command.isEmpty())
        return false;
    return QProcess::startDetached(command.first(), command.mid(1));
}
