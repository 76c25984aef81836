/*
 * Gives the program one object for small shared jobs, most of them passed straight to DateInput,
 * Thumbnails, TemplateIcons or FolderRemoval. The constructor registers the object and fills the
 * format and pattern lists, which the hint methods then hand to DateInput together with the typed
 * text. The width methods depend on the font given to SetFont.
 */
#include "core/app/usefulFunctions.h"

#include "core/app/Settings.h"
#include "core/files/FolderRemoval.h"
#include "core/images/TemplateIcons.h"
#include "core/images/Thumbnails.h"
#include "core/text/BuiltinTexts.h"
#include "core/time/DateInput.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMultiMap>

ThemeInForce::operator int() const
{
    // The QPointer turns null when the followed Settings is destroyed, so this falls back to Blue
    // instead of reading a dead object.
    return settings ? settings->theme : int(Enums::Blue);
}

void ThemeInForce::follow(const Settings* settings)
{
    this->settings = settings;
}

usefulFunctions::usefulFunctions(QObject* parent)
    : QObject(parent)
    , cipher(BuiltinTexts::cipherKey())
{
    s_pInstance = this;

    dateSeparators = DateInput::dateSeparators();
    timeSeparators = DateInput::timeSeparators();
    imageFormats = Thumbnails::Standard().formats();
    dayFirstPatterns = DateInput::dayFirstPatterns();
    monthFirstPatterns = DateInput::monthFirstPatterns();
    yearFirstPatterns = DateInput::yearFirstPatterns();
    timePatterns = DateInput::timePatterns();

    dateFormat = DateInput::systemDateFormat();
    // With "dd.MM.yyyy" this gives "dd.MM.yyyy hh:mm:ss". It is built once, so a later change of
    // dateFormat must set this field too.
    dateTimeFormat = dateFormat + QStringLiteral(" hh:mm:ss");
}

usefulFunctions::~usefulFunctions()
{
    // The newest instance holds the pointer, so an older one being destroyed must not unregister
    // it.
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

QString usefulFunctions::ShortDateFormat()
{
    const usefulFunctions* uf = s_pInstance;
    // Lets static callers get a format before the instance exists or after it is gone.
    if (uf && !uf->dateFormat.isEmpty())
        return uf->dateFormat;
    return DateInput::systemDateFormat();
}

QString usefulFunctions::NormaliseDateFormat(const QString& shortFormat)
{
    return DateInput::normaliseDateFormat(shortFormat);
}

// Call before asking for widths; until then the family is empty and the size 12.
void usefulFunctions::SetFont(const QString& family, unsigned int size)
{
    fontFamily = family;
    fontSize = size;
}

QString usefulFunctions::GetDateHint(const QString& text) const
{
    return DateInput::dateHint(text, dateFormat,
        DateInput::patternsFor(dateFormat, dayFirstPatterns, monthFirstPatterns, yearFirstPatterns),
        dateSeparators);
}

QString usefulFunctions::GetTimeHint(const QString& text, bool compact) const
{
    return DateInput::timeHint(text, compact, timePatterns, timeSeparators);
}

int usefulFunctions::GetDateWidth(bool withButton) const
{
    return DateInput::dateWidth(fontFamily, fontSize, withButton);
}

int usefulFunctions::GetTimeWidth() const
{
    return DateInput::timeWidth(fontFamily, fontSize);
}

const Thumbnails& usefulFunctions::thumbnails() const
{
    return Thumbnails::Standard();
}

QByteArray usefulFunctions::MakeThumbnail(const QString& path, const QString& format) const
{
    return thumbnails().fromFile(path, format);
}

QByteArray usefulFunctions::MakeThumbnail2(const QByteArray& data, const QString& format) const
{
    return thumbnails().fromBytes(data, format);
}

QString usefulFunctions::MakeJson(const QHash<QString, QString>& map) const
{
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), it.value());
    // QJsonObject keeps its keys sorted, so the text does not depend on the hash's order: b=2, a=1
    // gives {"a":"1","b":"2"}.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QPixmap usefulFunctions::MakeTemplateIcon(const QList<int>& fieldTypes) const
{
    return TemplateIcons::templateIcon(fieldTypes);
}

void usefulFunctions::drawField(
    Enums::FieldType type, QPainter* painter, QPen* pen, int penWidth, int x, int y, int height) const
{
    TemplateIcons::drawField(type, painter, pen, penWidth, x, y, height);
}

QPixmap usefulFunctions::MakeNumberIcon(const QString& base, int number, bool red) const
{
    return TemplateIcons::numberIcon(base, number, red);
}

bool usefulFunctions::RemoveFolder(QDir& dir) const
{
    // Entries that cannot be deleted are not reported one by one; they show as false because the
    // folder is then not empty.
    return FolderRemoval::RemoveFolderAt(dir.absolutePath());
}

bool usefulFunctions::MoveFolderToRecycleBin(QDir& dir) const
{
    // The folder is deleted for good and cannot be restored.
    return RemoveFolder(dir);
}

bool usefulFunctions::MoveFileToRecycleBin(const QString& path) const
{
    // Also a permanent deletion; a missing file gives false.
    return QFile::remove(path);
}

void usefulFunctions::SortCaseInsensitive(QStringList& list) const
{
    // Equal keys come out newest first, as QMultiMap files them.
    QMultiMap<QString, QString> byKey;
    // The lower-case key decides the order and the value keeps the spelling: "b", "A", "a" becomes
    // "a", "A", "b".
    for (const QString& entry : list)
        byKey.insert(entry.toLower(), entry);
    list = byKey.values();
}
