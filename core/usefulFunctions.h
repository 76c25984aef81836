#pragma once

#include "core/Enums.h"
#include "core/SimpleCrypt.h"
#include "core/uSingleton.h"

#include <QByteArray>
#include <QDate>
#include <QDir>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QLayout;
class QPainter;
class QPen;
class QToolButton;
class QWidget;

// The process-wide utility object: date and time formats and input hints,
// the style walk and input markers, thumbnails, JSON, icons, folder removal.
// Reached through uSingleton<usefulFunctions>::s_pInstance.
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

    // Styling
    void ApplyStylesheet(QLayout* layout);
    void applyWidgetStyleSheet(QWidget* widget);
    void PinkStylesheet(QWidget* widget, bool invalid);
    void YellowSs(QWidget* widget, bool on);
    void EnableLayoutControls(QLayout* layout, bool enable);
    void AdjustButtons(Qt::ToolButtonStyle style, QSize iconSize, QList<QToolButton*> buttons);

    // Images, JSON
    QByteArray MakeThumbnail(const QString& path, const QString& format) const;
    QByteArray MakeThumbnail2(const QByteArray& data, const QString& format) const;
    QString MakeJson(const QHash<QString, QString>& map) const;
    // Icon of a record template made of fields of these types, in order.
    QPixmap MakeTemplateIcon(const QList<int>& fieldTypes) const;
    void drawField(
        Enums::FieldType type, QPainter* painter, QPen* pen, int penWidth, int x, int y, int height) const;
    QPixmap MakeNumberIcon(const QString& base, int number, bool red) const;

    // Folders and files
    bool RemoveFolder(QDir& dir) const;
    // Removes the folder at `path` with everything in it, never following a
    // symbolic link: a link inside is removed as a link, and a link given as
    // `path` is removed itself. True when the folder (or link) itself went.
    static bool RemoveFolderAt(const QString& path);
    // Removes a file of the program's own, widening only its owner's rights
    // when it resists. True when the file is gone (or was never there).
    static bool RemoveOwnFile(const QString& path);
    bool MoveFolderToRecycleBin(QDir& dir) const;
    bool MoveFileToRecycleBin(const QString& path) const;
    void SortCaseInsensitive(QStringList& list) const;

    QString dateFormat;
    QString dateTimeFormat;
    QStringList imageFormats;
    int theme = Enums::Blue;
    QStringList dayFirstPatterns;
    QStringList monthFirstPatterns;
    QStringList yearFirstPatterns;
    QStringList timePatterns;
    QStringList dateSeparators;
    QStringList timeSeparators;
    SimpleCrypt cipher;
    QString fontFamily;
    unsigned int fontSize = 12;

private:
    // Visits every widget of a layout and its nested layouts, in order; the
    // layout of a widget is visited after it when `visit` returns true.
    static void forEachLayoutWidget(QLayout* layout, const std::function<bool(QWidget*)>& visit);
    static QImage thumbnailImage(const QImage& source);
    static QByteArray encodeImage(const QImage& image, const QString& format);
};
