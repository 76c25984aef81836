#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/book/Enums.h"

class AppHost;
class QTableWidgetItem;
class filterTagsList;
namespace Ui {
class ctrlFilter;
}

// The search panel of the book page: a text, a set of tags and a date
// condition make one apply-filter request; its answer fills the results list.
// The tags row shows in books with Tags fields, the date row in books with
// DateTime fields.
class ctrlFilter : public QWidget
{
    Q_OBJECT
public:
    ctrlFilter(QWidget* parent, AppHost* window);
    ~ctrlFilter() override;

    // The field types in use (decimal numbers) after a load of the tree.
    // Rows are only ever shown, never hidden again.
    void CreateFilter(const QStringList& fieldTypes);
    void UpdateButtons(Qt::ToolButtonStyle style, QSize iconSize);
    void HandleFilterResponse(const QString& answer);
    void TagsListReady(const QString& answer);
    // Every answer whose row names the search (the results, the tags).
    void HandleAnswer(Enums::RCode code, const QString& answer);
    // Record id of the current result, -1 without one.
    int GetCurrentRecId() const;
    // Relabels every result of that record (a saved title).
    void UpdateKeyValue(int recId, const QString& text);

    // The apply-filter payload the controls make now; empty when there is
    // nothing to search.
    QByteArray filterPayload() const;
    // The tag picker, made on its first use.
    filterTagsList* tagsList();

signals:
    void RequestData(Enums::RCode code, QByteArray data);
    void SelectedFilterResultChanged(int rid);
    void FilterResultDoubleClicked(int rid);

public slots:
    void boxDateTypeChanged();
    void setCheckedTags(QStringList list);
    void openTagsList();
    void btnApplyClicked();
    void btnClearClicked();
    void listResultsSelectionChanged();
    void listResultsDoubleClicked(QTableWidgetItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void translateUi();
    void initControls();
    QStringList getCheckedTags() const;

    Ui::ctrlFilter* ui;
    AppHost* mainWindow;
    filterTagsList* tagPicker = nullptr;
};
