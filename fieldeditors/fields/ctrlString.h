#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class AppHost;
namespace Ui {
class ctrlString;
}

// Read-only view of a String value. A web address, a file link, an e-mail
// address, a messenger user name or a latitude,longitude pair gets a go
// button that hands the matching address to the desktop.
class ctrlString : public QWidget
{
    Q_OBJECT
public:
    // `window` and `directBook` tell how far a click may go on its own: a
    // book whose requests do not run here (`directBook` false) gets the file
    // and mail targets shown and asked for first, through `window`.
    ctrlString(QWidget* parent, QString value, AppHost* window = nullptr, bool directBook = true);
    ~ctrlString() override;

    void SelectAll();
    void Copy();

    // The address a click opens for `value`, empty when none; `directBook`
    // false drops the query part of a mail address.
    static QUrl TargetOf(const QString& value, bool directBook = true);
    // The kind of link detected for `value`: the go button's icon, empty
    // when the value gets no button.
    static QString IconOf(const QString& value);

public slots:
    void btnGotoClicked();

private:
    void parseString();

    Ui::ctrlString* ui;
    QString value;
    AppHost* mainWindow;
    bool directBook;
};
