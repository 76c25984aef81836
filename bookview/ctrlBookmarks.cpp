/*
 * Shows bookmarks as a list whose items are the only store: the title is the item's text and the
 * record id sits under Qt::UserRole. Lookups and the id list are read by scanning those items, so
 * no second copy can drift. Changes to the content are made with the list's signals blocked, while
 * selection and double-clicks are passed on as record ids.
 */
#include "bookview/ctrlBookmarks.h"

#include <QListWidget>
#include <QVBoxLayout>

ctrlBookmarks::ctrlBookmarks(QWidget* parent, AppHost* window)
    : QWidget(parent)
    , mainWindow(window)
{
    setObjectName(QStringLiteral("ctrlBookmarks"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("tblBookmarks"));
    layout->addWidget(list);
    // Emits -1 when no selected row is current, so receivers must accept it.
    connect(list, &QListWidget::currentRowChanged, this,
        [this](int) { emit SelectedBookmarkChanged(GetCurrentRecId()); });
    connect(list, &QListWidget::itemDoubleClicked, this,
        [this](QListWidgetItem* item) { emit BookmarkDoubleClicked(item->data(Qt::UserRole).toInt()); });
}

void ctrlBookmarks::SetBookmarks(const QStringList& ids, const QStringList& keys)
{
    // Without the blocker, clearing and refilling could announce selections nobody made.
    const QSignalBlocker block(list);
    list->clear();
    for (int i = 0; i < ids.size(); ++i) {
        // A missing key gives an empty title, as value() tolerates an index past the end.
        auto* item = new QListWidgetItem(keys.value(i), list);
        item->setData(Qt::UserRole, ids.at(i).toInt());
    }
}

void ctrlBookmarks::AddBookmark(int recId, const QString& keyText)
{
    // A repeated id keeps its old row and title.
    if (rowOf(recId) >= 0)
        return;
    const QSignalBlocker block(list);
    auto* item = new QListWidgetItem(keyText);
    item->setData(Qt::UserRole, recId);
    list->insertItem(0, item);
}

void ctrlBookmarks::DelBookmark(int recId, bool /*listShown*/)
{
    const int row = rowOf(recId);
    if (row < 0)
        return;
    const QSignalBlocker block(list);
    // takeItem hands over ownership, hence the delete.
    delete list->takeItem(row);
}

int ctrlBookmarks::GetCurrentRecId() const
{
    QListWidgetItem* item = list->currentItem();
    return item && item->isSelected() ? item->data(Qt::UserRole).toInt() : -1;
}

void ctrlBookmarks::FindAndSelect(int recId)
{
    const int row = rowOf(recId);
    // Signals stay on here, so moving to another row emits SelectedBookmarkChanged.
    if (row >= 0)
        list->setCurrentRow(row);
}

void ctrlBookmarks::UpdateKeyValue(const QString& /*text*/) { }

QList<int> ctrlBookmarks::bookmarkIds() const
{
    QList<int> ids;
    for (int i = 0; i < list->count(); ++i)
        ids << list->item(i)->data(Qt::UserRole).toInt();
    return ids;
}

int ctrlBookmarks::rowOf(int recId) const
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toInt() == recId)
            return i;
    return -1;
}
