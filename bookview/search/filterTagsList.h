#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/book/Enums.h"
#include "widgets/dialogs/sizeSavingDialog.h"

class AppHost;
class QListWidgetItem;
class panelProgress;
namespace Ui {
class filterTagsList;
}

// The tag picker of the search panel: every tag of the book with a check
// box, asked from the book at each opening; the tags to tick come from the
// panel. Select hands the ticked tags back; Cancel changes nothing.
class filterTagsList : public sizeSavingDialog
{
    Q_OBJECT
public:
    filterTagsList(QWidget* parent, AppHost* window);
    ~filterTagsList() override;

    // Shows the dialog in its loading state and asks for the tags; the
    // caller then runs it with exec().
    void Open();
    void TagsListReady(const QString& answer);

    // Written by the search panel before every opening.
    QStringList checkedTags;

signals:
    void RequestData(Enums::RCode code, QByteArray data);
    void Select(QStringList tags);

public slots:
    void toggleState(QListWidgetItem* item);
    void selectClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showProgress();
    void hideProgress();

    Ui::filterTagsList* ui;
    AppHost* mainWindow;
    panelProgress* progress;
};
