/*
 * Shows a string value and recognises from its text alone whether it is a link. The constructor
 * has the value classified, which decides whether the go button appears and with which icon. A
 * click derives the target from the same value anew, asks the user first when the book is not a
 * direct one and the target is a local file or a mail, and then hands it to the opener.
 * Classification and target building are static, so they work without a widget.
 */
#include "fieldeditors/fields/ctrlString.h"

#include "core/app/AppHost.h"
#include "core/app/Settings.h"
#include "core/files/UrlOpener.h"
#include "core/text/Translator.h"
#include "ui_ctrlString.h"

#include <QHash>
#include <QIcon>
#include <QMessageBox>
#include <QRegExp>
#include <QSettings>
#include <QUrlQuery>

namespace {
const char* WebIcon = ":/ctrl/img/ctrl/world.png";
const char* ProfileIcon = ":/ctrl/img/ctrl/telegram.png";
const char* MailIcon = ":/ctrl/img/ctrl/email.png";
const char* MapIcon = ":/ctrl/img/ctrl/yandex.jpg";

// The whole text must match: latitude up to 90, a comma, optional space, longitude up to 180, each
// with an optional sign and decimals. "55.75, 37.61" passes; "90.5,10" fails because 90 may be
// followed only by zero decimals.
bool isCoordinatePair(const QString& value)
{
    static const QRegExp pair(QStringLiteral("^[-+]?([1-8]?\\d(\\.\\d+)?|90(\\.0+)?),\\s*[-+]?(180(\\.0+)?|"
                                             "((1[0-7]\\d)|([1-9]?\\d))(\\.\\d+)?)$"));
    return pair.exactMatch(value);
}

bool isWebOrFile(const QString& value)
{
    for (const char* prefix : {"http:", "https:", "www.", "file:"})
        if (value.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

// The go button's icon of each kind of link, loaded once.
QIcon linkIcon(const QString& path)
{
    static QHash<QString, QIcon> icons;
    auto found = icons.find(path);
    if (found == icons.end())
        found = icons.insert(path, QIcon(path));
    return *found;
}

// Hosts of the messenger's profile pages and of the web map search: keys of
// the global ini file.
QString hostSetting(const char* key, const char* fallback)
{
    // Read from the ini file at each call, so nothing is kept here between clicks. A missing or
    // blank entry yields the fallback.
    QSettings ini(Settings::IniPath(), QSettings::IniFormat);
    const QString host = ini.value(QLatin1String(key)).toString().trimmed();
    return host.isEmpty() ? QString::fromLatin1(fallback) : host;
}
} // namespace

ctrlString::ctrlString(QWidget* parent, QString value_, AppHost* window, bool direct)
    : QWidget(parent)
    , ui(new Ui::ctrlString)
    , value(std::move(value_))
    , mainWindow(window)
    , directBook(direct)
{
    ui->setupUi(this);
    ui->obj_Goto->setIcon(linkIcon(QLatin1String(WebIcon)));
    ui->lineString->setText(value);
    ui->lineString->setCursorPosition(0);
    // In a narrow pane the value gives way to the button, down to two
    // characters, so that the row fits the pane.
    ui->lineString->setMinimumWidth(qMin(
        ui->lineString->minimumSizeHint().width(), 2 * ui->lineString->fontMetrics().averageCharWidth() + 6));
    // Hidden before parsing, since parseString only ever shows the button and returns early for a
    // plain value.
    ui->obj_Goto->hide();
    parseString();
    connect(ui->obj_Goto, &QPushButton::clicked, this, &ctrlString::btnGotoClicked);
    ui->lineString->setContextMenuPolicy(Qt::NoContextMenu);
}

ctrlString::~ctrlString()
{
    delete ui;
}

QString ctrlString::IconOf(const QString& value)
{
    if (value.isEmpty())
        return QString();
    if (isWebOrFile(value))
        return QLatin1String(WebIcon);
    if (value.contains(QLatin1Char('@')))
        return QLatin1String(value.startsWith(QLatin1Char('@')) ? ProfileIcon : MailIcon);
    if (isCoordinatePair(value))
        return QLatin1String(MapIcon);
    return QString();
}

void ctrlString::parseString()
{
    const QString icon = IconOf(value);
    if (icon.isEmpty())
        return;
    ui->obj_Goto->setIcon(linkIcon(icon));
    ui->obj_Goto->show();
}

QUrl ctrlString::TargetOf(const QString& value, bool direct)
{
    if (value.startsWith(QLatin1String("http")) || value.startsWith(QLatin1String("www.")))
        return QUrl::fromUserInput(value);
    if (value.startsWith(QLatin1String("file:")))
        return QUrl::fromLocalFile(QUrl(value).toLocalFile());
    if (value.contains(QLatin1Char('@'))) {
        if (value.startsWith(QLatin1Char('@')))
            return QUrl::fromUserInput(
                QStringLiteral("http://%1/%2").arg(hostSetting("ProfileHost", "t.me"), value.mid(1)));
        // Query parts (subject, body, attachments) only for a book opened here.
        const QString address = direct ? value : value.section(QLatin1Char('?'), 0, 0);
        return QUrl::fromUserInput(QStringLiteral("mailto:") + address);
    }
    if (isCoordinatePair(value)) {
        QUrl url(QStringLiteral("http://%1/").arg(hostSetting("MapHost", "maps.yandex.ru")));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("text"), value);
        query.addQueryItem(QStringLiteral("l"), QStringLiteral("map"));
        // The query is encoded because the pair may hold white space: "55.75, 37.61" is sent with
        // its space as %20.
        url.setQuery(query);
        return QUrl::fromUserInput(url.toString(QUrl::FullyEncoded));
    }
    return QUrl();
}

// A value of another user's book could name a local file or carry a mail
// attachment: such targets are shown and asked for first.
void ctrlString::btnGotoClicked()
{
    const QUrl target = TargetOf(value, directBook);
    if (target.isEmpty())
        return;
    const bool risky = target.isLocalFile() || target.scheme() == QLatin1String("mailto");
    if (!directBook && risky) {
        const QString shown = target.isLocalFile() ? target.toLocalFile() : target.toDisplayString();
        // Without a window nobody can be asked, so the target stays unopened, just as after any
        // answer other than Yes.
        if (!mainWindow
            || mainWindow->Question(Translator::T(QStringLiteral("Confirmation")),
                   Translator::T(QStringLiteral("Open %1?")).arg(shown), false)
                != QMessageBox::Yes)
            return;
    }
    UrlOpener::Open(target);
}

void ctrlString::SelectAll()
{
    ui->lineString->selectAll();
}

void ctrlString::Copy()
{
    ui->lineString->copy();
}
