/*
 * Shows bookmarks as a one-column table whose items carry the record id in their user data, and
 * reports selection, double clicks and removal requests by signals. The remove button only emits a
 * request; a row goes when DelBookmark is called. Methods that change the table hold
 * selectionSilenced through a rollback guard, so the steps in between are not reported, and those
 * that end in a new selection announce it once the guard is gone.
 */
#include "bookview/bookmarks/ctrlBookmarks.h"

#include "core/app/AppHost.h"
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/text/Translator.h"
#include "ui_ctrlBookmarks.h"
#include "widgets/style/SharedIcons.h"
#include "widgets/style/WidgetStyler.h"

#include <QHeaderView>
#include <QScopedValueRollback>

namespace {
// An empty cell gives -1, the same value that stands for no bookmark in the signals and in
// GetCurrentRecId.
int itemId(const QTableWidgetItem* item)
{
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

QTableWidgetItem* newRow(int recId, const QString& key)
{
    auto* item = new QTableWidgetItem(key);
    item->setData(Qt::UserRole, recId);
    return item;
}
} // namespace

ctrlBookmarks::ctrlBookmarks(QWidget* parent, AppHost* window)
    : QWidget(parent)
    , ui(new Ui::ctrlBookmarks)
{
    ui->setupUi(this);
    SharedIcons::Apply(this);
    ui->widget4height->adjustSize();
    // The rows take the height that widget4height has after adjusting to its contents, so
    // adjustSize must come first.
    ui->tblBookmarks->verticalHeader()->setDefaultSectionSize(ui->widget4height->height());
    ui->btn_Remove->setText(Translator::T(ui->btn_Remove->text()));
    // The list speaks by its tab's caption.
    ui->tblBookmarks->setAccessibleName(Translator::T(QStringLiteral("Bookmarks")));
    ui->btn_Remove->setEnabled(false);
    // The window's settings are read only when the shared instance exists; otherwise the button
    // keeps the look it got from the form.
    if (usefulFunctions::s_pInstance) {
        const Settings& s = window->GlobalSettings();
        WidgetStyler::AdjustButtons(Qt::ToolButtonStyle(s.toolButtonStyle), s.iconSize, {ui->btn_Remove});
    }
    connect(
        ui->tblBookmarks, &QTableWidget::itemSelectionChanged, this, &ctrlBookmarks::tableSelectionChanged);
    connect(ui->tblBookmarks, &QTableWidget::itemDoubleClicked, this, &ctrlBookmarks::tableDoubleClicked);
    connect(ui->btn_Remove, &QToolButton::clicked, this, &ctrlBookmarks::btnRemoveClicked);
}

ctrlBookmarks::~ctrlBookmarks()
{
    delete ui;
}

void ctrlBookmarks::SetBookmarks(const QStringList& ids, const QStringList& keys)
{
    bookmarkIds.clear();
    if (ids.size() != keys.size())
        return;
    QTableWidget* table = ui->tblBookmarks;
    {
        // Clearing the selection and changing the rows would otherwise be reported through
        // tableSelectionChanged while the table is half filled.
        const QScopedValueRollback<bool> quiet(selectionSilenced, true);
        table->clearSelection();
        table->setRowCount(ids.size());
        table->setColumnCount(1);
        for (int i = 0; i < ids.size(); ++i) {
            table->setItem(i, 0, newRow(ids.at(i).toInt(), keys.at(i)));
            bookmarkIds.append(ids.at(i).toInt());
        }
    }
}

void ctrlBookmarks::AddBookmark(int recId, const QString& key)
{
    // The id goes to the end of the list but the row to the top of the table, so an index in
    // bookmarkIds is not a row number; rowOf searches the table instead.
    bookmarkIds.append(recId);
    QTableWidget* table = ui->tblBookmarks;
    {
        const QScopedValueRollback<bool> quiet(selectionSilenced, true);
        table->setColumnCount(1);
        table->insertRow(0);
        table->setItem(0, 0, newRow(recId, key));
    }
    // Runs after the guard has ended, so the new bookmark's selection is announced.
    selectRow(0);
}

void ctrlBookmarks::DelBookmark(int recId, bool selectNeighbour)
{
    QTableWidget* table = ui->tblBookmarks;
    int row = table->currentRow();
    // The current row is preferred to a search: if two rows carry the same id, the one the user is
    // on goes, not the first match.
    const bool wasCurrent = row >= 0 && itemId(table->item(row, 0)) == recId;
    if (!wasCurrent)
        row = rowOf(recId);
    if (row < 0)
        return;
    bookmarkIds.removeOne(recId);
    {
        // The view would make the next row current and selected; only the
        // neighbour rule below selects anything.
        const QScopedValueRollback<bool> quiet(selectionSilenced, true);
        table->removeRow(row);
        if (wasCurrent) {
            table->clearSelection();
            table->setCurrentIndex(QModelIndex());
        }
    }
    if (!selectNeighbour)
        return;
    // The row number is the one from before the removal. Removing row 3 selects row 2, the one
    // above it, even if row 3 was not current. Removing row 0 or 1 selects nothing, and if that
    // row was current, the call below reports -1 and disables the button.
    if (row >= 2 && row - 1 < table->rowCount())
        selectRow(row - 1);
    else if (wasCurrent)
        tableSelectionChanged();
}

// A current row counts only while it is selected: the first row, made
// current (not selected) by the view when it takes the keyboard, is no
// bookmark anyone chose.
int ctrlBookmarks::GetCurrentRecId() const
{
    const QTableWidget* table = ui->tblBookmarks;
    const int row = table->currentRow();
    if (row < 0 || !table->selectionModel()->isRowSelected(row, QModelIndex()))
        return -1;
    return itemId(table->item(row, 0));
}

void ctrlBookmarks::FindAndSelect(int recId)
{
    QTableWidget* table = ui->tblBookmarks;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (itemId(table->item(row, 0)) != recId)
            continue;
        // The guard covers one match, and the call after the loop reports the outcome once. If
        // several rows carry the id, the last one stays selected; if none does, the existing
        // selection is announced again.
        const QScopedValueRollback<bool> quiet(selectionSilenced, true);
        table->clearSelection();
        table->setCurrentCell(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    tableSelectionChanged();
}

void ctrlBookmarks::UpdateKeyValue(int recId, const QString& text)
{
    // Every row with this id gets the new text; the id in the user data stays as it was.
    QTableWidget* table = ui->tblBookmarks;
    for (int row = 0; row < table->rowCount(); ++row)
        if (QTableWidgetItem* item = table->item(row, 0); item && itemId(item) == recId)
            item->setText(text);
}

void ctrlBookmarks::tableSelectionChanged()
{
    if (selectionSilenced)
        return;
    const QList<QTableWidgetItem*> selected = ui->tblBookmarks->selectedItems();
    ui->btn_Remove->setEnabled(!selected.isEmpty());
    // With nothing selected the signal carries -1, so listeners must not take it for a record id.
    emit SelectedBookmarkChanged(selected.isEmpty() ? -1 : itemId(selected.first()));
}

void ctrlBookmarks::tableDoubleClicked(QTableWidgetItem* item)
{
    if (item)
        emit BookmarkDoubleClicked(itemId(item));
}

void ctrlBookmarks::btnRemoveClicked()
{
    if (!ui->tblBookmarks->selectedItems().isEmpty())
        emit RemoveBookmark(GetCurrentRecId());
}

// Gives the first row from the top with this id, or -1, which DelBookmark takes as nothing to
// remove.
int ctrlBookmarks::rowOf(int recId) const
{
    for (int row = 0; row < ui->tblBookmarks->rowCount(); ++row)
        if (itemId(ui->tblBookmarks->item(row, 0)) == recId)
            return row;
    return -1;
}

// Makes the row current and selected together, since GetCurrentRecId accepts a current row only
// while it is selected.
void ctrlBookmarks::selectRow(int row)
{
    ui->tblBookmarks->setCurrentCell(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}
