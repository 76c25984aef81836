#include "core/usefulFunctions.h"

#include "core/BuiltinTexts.h"
#include "core/Clock.h"
#include "core/Res.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMultiMap>
#include <QPainter>
#include <QPen>
#include <QTime>

namespace {
const int ThumbnailSide = 96;
}

usefulFunctions::usefulFunctions(QObject* parent)
    : QObject(parent)
    , cipher(BuiltinTexts::cipherKey())
{
    s_pInstance = this;

    dateSeparators = QStringList {"-", "/", ".", ",", " "};
    timeSeparators = QStringList {":", " "};

    for (const QByteArray& format : QImageWriter::supportedImageFormats())
        imageFormats.append(QString::fromLocal8Bit(format).toLower());

    dayFirstPatterns = QStringList {"dd%1MM%1yy", "dd%1MM%1yyyy", "d%1M%1yy", "d%1M%1yyyy", "dd%1MM", "d%1M"};
    monthFirstPatterns
        = QStringList {"MM%1dd%1yy", "MM%1dd%1yyyy", "M%1d%1yy", "M%1d%1yyyy", "MM%1dd", "M%1d"};
    yearFirstPatterns = QStringList {
        "yy%1MM%1dd", "yy%1M%1d", "yy%1MM", "yy%1M", "yyyy%1MM%1dd", "yyyy%1M%1d", "yyyy%1MM", "yyyy%1M"};
    timePatterns = QStringList {"HH%1mm", "H%1mm", "H%1m"};

    dateFormat = NormaliseDateFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
    dateTimeFormat = dateFormat + QStringLiteral(" hh:mm:ss");
}

usefulFunctions::~usefulFunctions()
{
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

QString usefulFunctions::ShortDateFormat()
{
    const usefulFunctions* uf = s_pInstance;
    if (uf && !uf->dateFormat.isEmpty())
        return uf->dateFormat;
    return NormaliseDateFormat(QLocale::system().dateFormat(QLocale::ShortFormat));
}

QString usefulFunctions::NormaliseDateFormat(const QString& shortFormat)
{
    QString format = shortFormat;
    if (!format.contains(QStringLiteral("yyyy"), Qt::CaseInsensitive))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));

    QString dayLetters;
    QString monthLetters;
    for (const QChar c : format) {
        if (c == QLatin1Char('d') || c == QLatin1Char('D'))
            dayLetters.append(c);
        else if (c == QLatin1Char('m') || c == QLatin1Char('M'))
            monthLetters.append(c);
    }
    if (dayLetters.isEmpty() || monthLetters.isEmpty())
        return QStringLiteral("dd.MM.yyyy");
    if (dayLetters.size() != 2)
        format.replace(dayLetters, QStringLiteral("dd"));
    if (monthLetters.size() != 2)
        format.replace(monthLetters, QStringLiteral("MM"));
    return format;
}

void usefulFunctions::SetFont(const QString& family, unsigned int size)
{
    fontFamily = family;
    fontSize = size;
}

QString usefulFunctions::GetDateHint(const QString& text) const
{
    if (text.isEmpty())
        return QString();

    const int posD = dateFormat.indexOf(QLatin1Char('d'));
    const int posM = dateFormat.indexOf(QLatin1Char('M'));
    const int posY = dateFormat.indexOf(QLatin1Char('y'));
    const QStringList* patterns = &dayFirstPatterns;
    if (posY < posM)
        patterns = &yearFirstPatterns;
    else if (posM < posD)
        patterns = &monthFirstPatterns;

    const int currentYear = Clock::Today().year();
    for (const QString& pattern : *patterns) {
        for (const QString& separator : dateSeparators) {
            const QString format = pattern.arg(separator);
            const int yearLetters = format.count(QLatin1Char('y'));
            QDate date;
            if (yearLetters == 0) {
                // Read in the current year, so that 29 February is a date in
                // a leap year.
                date = QDate::fromString(text + QStringLiteral("|") + QString::number(currentYear),
                    format + QStringLiteral("|yyyy"));
            } else {
                date = QDate::fromString(text, format);
                if (date.isValid() && yearLetters == 2 && date.year() % 100 <= 49)
                    date = date.addYears(100);
            }
            if (date.isValid())
                return date.toString(dateFormat);
        }
    }
    return QStringLiteral("?");
}

QString usefulFunctions::GetTimeHint(const QString& text, bool compact) const
{
    for (const QString& pattern : timePatterns) {
        for (const QString& separator : timeSeparators) {
            const QTime time = QTime::fromString(text, pattern.arg(separator));
            if (time.isValid())
                return time.toString(compact ? QStringLiteral("HHmm") : QStringLiteral("HH:mm"));
        }
    }
    return QStringLiteral("?");
}

int usefulFunctions::GetDateWidth(bool withButton) const
{
    QFont font(fontFamily, int(fontSize), QFont::Normal, false);
    const int width = QFontMetrics(font).horizontalAdvance(QStringLiteral("09.09.2009---"));
    return withButton ? width + 51 : width;
}

int usefulFunctions::GetTimeWidth() const
{
    QFont font(fontFamily, int(fontSize), QFont::Normal, false);
    return QFontMetrics(font).horizontalAdvance(QStringLiteral("00:00--"));
}

QImage usefulFunctions::thumbnailImage(const QImage& source)
{
    const int w = source.width();
    const int h = source.height();
    if (w <= ThumbnailSide && h <= ThumbnailSide)
        return source;
    QImage square = source;
    if (w > h)
        square = source.copy(w / 2 - h / 2, 0, h, h);
    else if (h > w)
        square = source.copy(0, h / 2 - w / 2, w, w);
    return square.scaled(ThumbnailSide, ThumbnailSide, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QByteArray usefulFunctions::encodeImage(const QImage& image, const QString& format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format.toLatin1().constData()))
        return QByteArray();
    return bytes;
}

QByteArray usefulFunctions::MakeThumbnail(const QString& path, const QString& format) const
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        return QByteArray();
    return encodeImage(thumbnailImage(image), format);
}

QByteArray usefulFunctions::MakeThumbnail2(const QByteArray& data, const QString& format) const
{
    const QImage image = QImage::fromData(data);
    if (image.isNull())
        return QByteArray();
    return encodeImage(thumbnailImage(image), format);
}

QString usefulFunctions::MakeJson(const QHash<QString, QString>& map) const
{
    QJsonObject object;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        object.insert(it.key(), it.value());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

namespace {
int templateRowHeight(int type)
{
    switch (type) {
    case Enums::FT_String:
    case Enums::FT_Number:
    case Enums::FT_DateTime:
    case Enums::FT_Tags:
        return 10;
    case Enums::FT_Text:
    case Enums::FT_Link:
    case Enums::FT_File:
    case Enums::FT_Event:
        return 16;
    default:
        return 0;
    }
}
} // namespace

QPixmap usefulFunctions::MakeTemplateIcon(const QList<int>& fieldTypes) const
{
    QImage image(ThumbnailSide, ThumbnailSide, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QPen pen(Qt::darkGray, 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(13, 1, 70, 94), 1, 1, Qt::AbsoluteSize);
    pen.setColor(Qt::black);
    pen.setWidth(6);

    const QList<int>& types = fieldTypes;
    int total = 0;
    for (int type : types)
        total += templateRowHeight(type);

    const int room = 84;
    int reserve = 0;
    int drawn = types.size();
    if (total > room) {
        reserve = 6;
        int sum = 0;
        drawn = 0;
        while (drawn < types.size() && sum + templateRowHeight(types.at(drawn)) <= room - reserve) {
            sum += templateRowHeight(types.at(drawn));
            ++drawn;
        }
    }

    // Text rows share one height and take the room the other rows leave.
    int textHeight = templateRowHeight(Enums::FT_Text);
    int others = 0;
    int textRows = 0;
    for (int i = 0; i < drawn; ++i) {
        if (types.at(i) == Enums::FT_Text)
            ++textRows;
        else
            others += templateRowHeight(types.at(i));
    }
    if (textRows > 0) {
        while (others + textRows * textHeight <= room - reserve)
            ++textHeight;
        --textHeight;
    }

    int y = 11;
    for (int i = 0; i < drawn; ++i) {
        const int type = types.at(i);
        drawField(Enums::FieldType(type), &painter, &pen, 6, 23, y, textHeight - 4);
        y += type == Enums::FT_Text ? textHeight : templateRowHeight(type);
    }

    if (drawn < types.size()) {
        pen.setWidth(4);
        painter.setPen(pen);
        painter.drawLine(52, 87, 54, 87);
        painter.drawLine(62, 87, 64, 87);
        painter.drawLine(72, 87, 74, 87);
    }
    painter.end();
    return QPixmap::fromImage(image);
}

void usefulFunctions::drawField(
    Enums::FieldType type, QPainter* painter, QPen* pen, int penWidth, int x, int y, int height) const
{
    switch (type) {
    case Enums::FT_String:
        pen->setWidth(penWidth);
        painter->setPen(*pen);
        painter->drawLine(x, y, 74, y);
        break;
    case Enums::FT_Text: {
        pen->setWidth(penWidth / 2);
        painter->setPen(*pen);
        const QRect box(QPoint(x - 2, y), QPoint(x + 63 - x / 2, y + height - 5));
        painter->fillRect(box, Qt::lightGray);
        painter->drawRect(box);
        break;
    }
    case Enums::FT_Number:
        pen->setWidth(penWidth);
        painter->setPen(*pen);
        painter->drawLine(54, y, 74, y);
        break;
    case Enums::FT_DateTime:
        pen->setWidth(penWidth);
        painter->setPen(*pen);
        painter->drawLine(x, y, x + 10, y);
        painter->drawLine(x + 22, y, x + 30, y);
        break;
    case Enums::FT_Link:
        pen->setWidth(penWidth / 2);
        painter->setPen(*pen);
        painter->drawLine(x + 8, y + 4, 70, y + 4);
        painter->drawLine(60, y - 2, 70, y + 4);
        painter->drawLine(60, y + 10, 70, y + 4);
        break;
    case Enums::FT_Tags:
        pen->setWidth(penWidth);
        painter->setPen(*pen);
        painter->drawLine(x, y, x + 11, y);
        painter->drawLine(x + 19, y, x + 30, y);
        painter->drawLine(x + 38, y, x + 49, y);
        break;
    case Enums::FT_Event:
        pen->setWidth(2);
        painter->setPen(*pen);
        painter->drawLine(48, y - 2, 50, y - 2);
        painter->drawLine(46, y, 52, y);
        painter->drawLine(45, y + 2, 53, y + 2);
        painter->drawLine(44, y + 4, 54, y + 4);
        painter->drawLine(42, y + 6, 56, y + 6);
        painter->drawLine(41, y + 8, 57, y + 8);
        break;
    default:
        painter->setPen(*pen);
        break;
    }
}

QPixmap usefulFunctions::MakeNumberIcon(const QString& base, int number, bool red) const
{
    QImage image = QImage(base).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage badge(Res::NumberIcon(number, red));
    if (!image.isNull() && !badge.isNull()) {
        // The badge picture is larger than the icons it marks: drawn at the
        // base's size, its disc takes the base's lower right corner.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(image.rect(), badge);
    }
    return QPixmap::fromImage(image);
}

bool usefulFunctions::RemoveFolder(QDir& dir) const
{
    return RemoveFolderAt(dir.absolutePath());
}

namespace {
// Adds rights for the owner to what the entry has, never in its place (the
// user-relative flags are left out: they are not rights of the file).
void widenForOwner(const QString& path, QFileDevice::Permissions extra)
{
    const QFileDevice::Permissions stored = QFile::permissions(path)
        & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
            | QFileDevice::WriteOther | QFileDevice::ExeOther);
    if ((stored & extra) != extra)
        QFile::setPermissions(path, stored | extra);
}
} // namespace

bool usefulFunctions::RemoveOwnFile(const QString& path)
{
    QFile file(path);
    if (!file.exists() || file.remove())
        return true;
    file.setPermissions(file.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.remove();
}

bool usefulFunctions::RemoveFolderAt(const QString& path)
{
    const QString root = QDir(path).absolutePath();
    const QFileInfo rootInfo(root);
    // A link given as the folder is removed as a link; its target stays.
    if (rootInfo.isSymLink())
        return QFile::remove(root);
    if (!rootInfo.isDir())
        return false;
    // Listing and removing the entries needs the owner's full rights on the
    // folder; a file only needs to be writable (read-only files resist
    // deletion on some systems).
    widenForOwner(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QFileInfoList entries
        = QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString entryPath = root + QLatin1Char('/') + entry.fileName();
        if (entry.isSymLink()) {
            QFile::remove(entryPath);
        } else if (!entry.isDir()) {
            widenForOwner(entryPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QFile::remove(entryPath);
        } else
            RemoveFolderAt(entryPath);
    }
    return QDir().rmdir(root);
}

bool usefulFunctions::MoveFolderToRecycleBin(QDir& dir) const
{
    return RemoveFolder(dir);
}

bool usefulFunctions::MoveFileToRecycleBin(const QString& path) const
{
    return QFile::remove(path);
}

void usefulFunctions::SortCaseInsensitive(QStringList& list) const
{
    // Equal keys come out newest first, as QMultiMap files them.
    QMultiMap<QString, QString> byKey;
    for (const QString& entry : list)
        byKey.insert(entry.toLower(), entry);
    list = byKey.values();
}
