#pragma once

#include <QByteArray>
#include <QObject>
#include <QPalette>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

// Program-wide user settings kept in the global ini file. Every operation
// that touches the file takes its path and opens it afresh.
class Settings : public QObject
{
public:
    Settings();
    Settings(const Settings& other);
    Settings& operator=(const Settings& other);

    // Name of the global ini file and its full path in the application folder.
    static const char* IniFileName;
    static QString IniPath();
    // Folder that holds the global ini file and the Books folder: the folder of
    // the executable unless overridden (tests point it at a temporary folder).
    static QString AppFolder();
    static void SetAppFolder(const QString& folder);

    void Read(const QString& iniPath);
    // Each write is whole or refused (see IniFile): false, with the error
    // naming the file, when the file cannot be read or written.
    bool WriteCommonSettings(const QString& iniPath, QString* error = nullptr) const;
    static bool WriteKey(
        const QString& iniPath, const QString& key, const QVariant& value, QString* error = nullptr);
    static bool WriteTemplates(
        const QString& iniPath, const QStringList& templates, QString* error = nullptr);
    static QStringList ReadTemplates(const QString& iniPath);

    QString GetStyle() const;
    QPalette GetPalette() const;
    void SetFontSize(unsigned int size);

    QString lang; // "Lg"
    QString fontFamily; // "FF"
    unsigned int fontSize; // "FS", 6..32
    QSize iconSize; // font height + 6, square
    int toolButtonStyle; // "IStyle", a Qt::ToolButtonStyle
    int theme; // "Theme" in force for this run
    int nextTheme; // "Theme" written at exit
    QByteArray geometry; // "Si"
    QByteArray state; // "St"
    QString lastPath; // "LP"
    bool showDeleted; // "SDel"
    bool expandOnClick; // "EOC"
    bool rollUpInactive; // "RUI"
    int autoCloseMinutes; // "ACM", at least 3
    bool firstStart; // "First"
    bool log; // "log"
    bool inetOnly; // "inet"
    QPalette standardPalette;
    QPalette bluePalette;

private:
    void copySettings(const Settings& other);
    static QSize iconSizeFor(const QString& family, unsigned int size);
};
