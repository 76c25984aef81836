#pragma once

#include <QStringList>

#include "core/book/bookOwn.h"
#include "widgets/dialogs/sizeSavingDialog.h"

class AppHost;
namespace Ui {
class modalOwnBook;
}

// Edits the properties of a book of this computer (a new one or an existing
// one) and hands them back by SaveBook. Touches no file.
class modalOwnBook : public sizeSavingDialog
{
    Q_OBJECT
public:
    modalOwnBook(QWidget* parent, AppHost* window, QStringList takenNames, const QString& iniPath, bool edit,
        bool networkChoiceOff);
    ~modalOwnBook() override;

    void translateUi();
    // Fills the dialog from an existing book; its own name stays acceptable.
    void Init(bookOwn base, int tab);

signals:
    void SaveBook(bool edit, QString oldName, bookOwn base);

private slots:
    void nameEdited(QString name);
    void typeChanged();
    void save();

private:
    Ui::modalOwnBook* ui;
    AppHost* mainWindow;
    QStringList takenNames;
    bool editMode;
    QString oldName;
    int bookType = -1;
};
