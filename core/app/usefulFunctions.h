#pragma once

#include "core/app/uSingleton.h"
#include "core/book/Enums.h"
#include "core/secrets/SimpleCrypt.h"

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QPainter;
class QPen;
class Settings;
class Thumbnails;

// The colour theme in force, read through from the global settings that
// hold it (the main window's), never kept as a copy of its own; Blue, the
// settings' default, while none are followed or once they are gone.
class ThemeInForce
{
public:
    operator int() const;
    // The settings whose theme is in force from now on (null: none).
    void follow(const Settings* settings);

private:
    QPointer<const Settings> settings;
};

// The process-wide utility object: it holds the date and time formats and
// pattern lists in force, the writable image formats, the font of date
// inputs and the text cipher, shows the theme of the settings in force, and
// hands its jobs to collaborators:
// DateInput reads typed dates and times, Thumbnails makes thumbnails,
// TemplateIcons draws template and number icons. What works on widgets (the
// style walk, input markers, tool-button looks, a layout's controls) is in
// widgets/WidgetStyler and widgets/LayoutWalk. Reached through
// uSingleton<usefulFunctions>::s_pInstance.
class usefulFunctions : public QObject, public uSingleton<usefulFunctions>
{
public:
    explicit usefulFunctions(QObject* parent = nullptr);
    ~usefulFunctions() override;

    // Dates and times
    void SetFont(const QString& family, unsigned int size);
    QString GetDateHint(const QString& text) const;
    QString GetTimeHint(const QString& text, bool compact = false) const;
    int GetDateWidth(bool withButton) const;
    int GetTimeWidth() const;
    // The short date format of a locale, normalised to two-digit day and
    // month and a four-digit year ("dd.MM.yyyy" when it lacks day or month).
    static QString NormaliseDateFormat(const QString& shortFormat);
    // The program's short date format (the instance's, else the system's,
    // normalised), in which dates are shown and searched.
    static QString ShortDateFormat();

    // Images, JSON. The thumbnails in use, for callers that take them as a
    // parameter (the request engine).
    const Thumbnails& thumbnails() const;
    QByteArray MakeThumbnail(const QString& path, const QString& format) const;
    QByteArray MakeThumbnail2(const QByteArray& data, const QString& format) const;
    QString MakeJson(const QHash<QString, QString>& map) const;
    // Icon of a record template made of fields of these types, in order.
    QPixmap MakeTemplateIcon(const QList<int>& fieldTypes) const;
    void drawField(
        Enums::FieldType type, QPainter* painter, QPen* pen, int penWidth, int x, int y, int height) const;
    QPixmap MakeNumberIcon(const QString& base, int number, bool red) const;

    // Folders and files
    // As FolderRemoval::RemoveFolderAt.
    bool RemoveFolder(QDir& dir) const;
    bool MoveFolderToRecycleBin(QDir& dir) const;
    bool MoveFileToRecycleBin(const QString& path) const;
    void SortCaseInsensitive(QStringList& list) const;

    QString dateFormat;
    QString dateTimeFormat;
    QStringList imageFormats;
    ThemeInForce theme;
    QStringList dayFirstPatterns;
    QStringList monthFirstPatterns;
    QStringList yearFirstPatterns;
    QStringList timePatterns;
    QStringList dateSeparators;
    QStringList timeSeparators;
    SimpleCrypt cipher;
    QString fontFamily;
    unsigned int fontSize = 12;
};
