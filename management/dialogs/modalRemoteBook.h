#pragma once

#include <QStringList>

#include "management/served/bookRemote.h"
#include "widgets/dialogs/sizeSavingDialog.h"

class QLineEdit;
namespace Ui {
class modalRemoteBook;
}

// Edits a connection to a network book (name, login, password) and hands it
// back by SaveBookConn. Touches no file.
class modalRemoteBook : public sizeSavingDialog
{
    Q_OBJECT
public:
    modalRemoteBook(QWidget* parent, QStringList takenNames, const QString& iniPath, bool edit);
    ~modalRemoteBook() override;

    void Init(bookRemote conn);

    // The login payload joins its parts with ":", so neither may hold one.
    static bool CredentialAcceptable(const QString& text);

signals:
    void SaveBookConn(bool edit, QString oldName, bookRemote newConn);

private slots:
    void nameTextEdited(QString name);
    void credentialEdited();
    void save();

private:
    void markCredentials();

    Ui::modalRemoteBook* ui;
    QStringList takenNames;
    bool editMode;
    QString oldName;
};
