// What the user does directly on the record tree: drags records to move
// them, drops toolbox items to create records or import a branch, and the
// context menu.
#include "bookview/page/BookPageHost.h"
#include "bookview/page/DragSeam.h"
#include "bookview/tree/smartContextMenu.h"
#include "bookview/tree/smartTree.h"
#include "core/text/Translator.h"

#include <QAction>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>

namespace {
using DragSeam::ImportFormat;
using DragSeam::ItemModelFormat;
using DragSeam::RecordToolboxFormat;

bool hasRecordData(const QTreeWidgetItem* item)
{
    return item && item->data(0, Qt::UserRole).toString().split(QLatin1Char(':')).size() == 2;
}

QTreeWidgetItem* previousSibling(QTreeWidget* tree, QTreeWidgetItem* item)
{
    QTreeWidgetItem* parent = item->parent();
    const int row = parent ? parent->indexOfChild(item) : tree->indexOfTopLevelItem(item);
    if (row <= 0)
        return nullptr;
    return parent ? parent->child(row - 1) : tree->topLevelItem(row - 1);
}

void letEventsRun()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
} // namespace

// ------------------------------------------------------------ menu

// The entries of the record menu. Further entries are added here, in the
// order they show.
void smartTree::createContextMenu()
{
    contextMenu = new smartContextMenu(this);
    contextMenu->setObjectName(QStringLiteral("treeContextMenu"));
    auto entry = [this](const char* name, const QString& key) {
        auto* action = new QAction(Translator::T(key), this);
        action->setObjectName(QLatin1String(name));
        contextMenu->addAction(action);
        return action;
    };
    connect(entry("actionEdit", QStringLiteral("Edit")), &QAction::triggered, this, &smartTree::EditRecord);
    connect(entry("actionProperties", QStringLiteral("Properties")), &QAction::triggered, this,
        &smartTree::OpenRecordProperties);
    contextMenu->addSeparator();
    connect(entry("actionSaveAsTemplate", QStringLiteral("Save as template")), &QAction::triggered, this,
        &smartTree::SaveAsTemplate);
    actionExport = entry("actionExport", QStringLiteral("Export"));
    actionExport->setEnabled(mainWindow->WorkLocal());
    connect(actionExport, &QAction::triggered, this, &smartTree::exportBranchClicked);
    contextMenu->addSeparator();
    actionHideRestore = entry("actionHideRestore", QStringLiteral("Restore"));
    connect(actionHideRestore, &QAction::triggered, this, &smartTree::hideRestoreClicked);
    actionDelete = entry("actionDelete", QStringLiteral("Delete"));
    connect(actionDelete, &QAction::triggered, this, &smartTree::deleteRecordClicked);
    contextMenu->SetActionDel(actionDelete);
    contextMenu->SetShift(false);

    connect(this, &QWidget::customContextMenuRequested, this, &smartTree::treeContextMenu);
}

void smartTree::treeContextMenu(QPoint pos)
{
    QTreeWidgetItem* item = itemAt(pos);
    if (!hasRecordData(item))
        return;
    const int id = getItemId(item);
    actionHideRestore->setText(
        Translator::T(records.value(id).del ? QStringLiteral("Restore") : QStringLiteral("Hide")));
    contextMenu->exec(viewport()->mapToGlobal(pos));
}

void smartTree::exportBranchClicked()
{
    QTreeWidgetItem* item = currentItem();
    if (!item || !item->data(0, Qt::UserRole).toString().contains(QLatin1Char(':')))
        return;
    emit ExportBranch(getItemId(item), item->text(0));
}

void smartTree::hideRestoreClicked()
{
    emit HideRestoreRecord();
}

void smartTree::deleteRecordClicked()
{
    if (!contextMenu->shiftHeld()
        && mainWindow->Question(Translator::T(QStringLiteral("Confirmation")),
               Translator::T(QStringLiteral("Delete record?")), Translator::T(QStringLiteral("Delete")),
               Translator::T(QStringLiteral("Cancel")), true, nullptr)
            != QMessageBox::Yes)
        return;
    const QModelIndex above = indexAbove(currentIndex());
    const QString data = above.data(Qt::UserRole).toString();
    fallbackId = above.isValid() && data.contains(QLatin1Char(':'))
        ? data.section(QLatin1Char(':'), 0, 0).toInt()
        : -1;
    emit DeleteRecord();
}

void smartTree::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift)
        contextMenu->SetShift(true);
    // The keys that expand the current item.
    if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Plus || event->key() == Qt::Key_Asterisk)
        buildChildren(currentItem());
    QTreeWidget::keyPressEvent(event);
}

void smartTree::mousePressEvent(QMouseEvent* event)
{
    buildChildren(itemAt(event->pos()));
    QTreeWidget::mousePressEvent(event);
}

void smartTree::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift)
        contextMenu->SetShift(false);
    QWidget::keyReleaseEvent(event);
}

// ------------------------------------------------------------ drags

QStringList smartTree::mimeTypes() const
{
    return {ItemModelFormat, QStringLiteral("text/plain")};
}

bool smartTree::dropMimeData(QTreeWidgetItem* parent, int index, const QMimeData* data, Qt::DropAction action)
{
    return QTreeWidget::dropMimeData(parent, index, data, action);
}

void smartTree::dragEnterEvent(QDragEnterEvent* event)
{
    if (DragSeam::Source(event) == this) {
        event->setDropAction(Qt::MoveAction);
        setDragDropMode(QAbstractItemView::InternalMove);
    } else {
        event->setDropAction(Qt::CopyAction);
        setDragDropMode(QAbstractItemView::DragDrop);
    }
    const QMimeData* mime = event->mimeData();
    if (!mime->hasFormat(ItemModelFormat) && !mime->hasFormat(RecordToolboxFormat)
        && !mime->hasFormat(ImportFormat)) {
        event->ignore();
        return;
    }
    event->accept();
    QTreeWidget::dragEnterEvent(event);
}

// A drag of the tree's own items that a test delivers carries no toolkit
// source; the view follows it as it follows a drag from elsewhere.
void smartTree::dragMoveEvent(QDragMoveEvent* event)
{
    if (dragDropMode() == QAbstractItemView::InternalMove && !event->source()
        && DragSeam::Source(event) == this) {
        setDragDropMode(QAbstractItemView::DragDrop);
        QTreeWidget::dragMoveEvent(event);
        setDragDropMode(QAbstractItemView::InternalMove);
        return;
    }
    QTreeWidget::dragMoveEvent(event);
}

void smartTree::dropEvent(QDropEvent* event)
{
    // A drop on an item puts a record among its children: they are built
    // first, so that the new one takes its place among them.
    buildChildren(itemAt(event->pos()));
    if (event->mimeData()->hasFormat(ImportFormat))
        dropImport(event);
    else if (DragSeam::Source(event) == this)
        dropMove(event);
    else
        dropNewRecord(event);
}

void smartTree::endDrop()
{
    stopAutoScroll();
    setState(QAbstractItemView::NoState);
    viewport()->update();
}

void smartTree::dropImport(QDropEvent* event)
{
    const DropIndicatorPosition pos = dropIndicatorPosition();
    const QModelIndex at = indexAt(event->pos());
    event->acceptProposedAction();
    endDrop();
    QTreeWidgetItem* ref = nullptr;
    if (!at.isValid()) {
        ref = topLevelItem(topLevelItemCount() - 1);
        if (!ref)
            return;
    } else {
        ref = itemFromIndex(at);
        if (pos == QAbstractItemView::AboveItem)
            if (QTreeWidgetItem* previous = previousSibling(this, ref))
                ref = previous;
    }
    int parentId = 0;
    if (pos == QAbstractItemView::OnItem)
        parentId = getItemId(ref);
    else if (pos != QAbstractItemView::OnViewport)
        parentId = ref->parent() ? getItemId(ref->parent()) : getItemId(ref);
    emit ImportIntoTree(parentId, getItemSeq(ref));
}

// Takes the dragged item out and puts it where it was dropped, as the view
// does for its own drags; false when the drop is on the item itself or
// inside its subtree.
bool smartTree::moveDroppedItems(QDropEvent* event)
{
    QModelIndex index;
    if (viewport()->rect().contains(event->pos())) {
        index = indexAt(event->pos());
        if (!index.isValid() || !visualRect(index).contains(event->pos()))
            index = QModelIndex();
    }
    int row = -1;
    if (index.isValid()) {
        if (dropIndicatorPosition() == QAbstractItemView::AboveItem) {
            row = index.row();
            index = index.parent();
        } else if (dropIndicatorPosition() == QAbstractItemView::BelowItem) {
            row = index.row() + 1;
            index = index.parent();
        }
    }
    const QList<QTreeWidgetItem*> moved = selectedItems();
    if (moved.isEmpty())
        return false;
    for (QModelIndex p = index; p.isValid(); p = p.parent())
        if (moved.contains(itemFromIndex(p)))
            return false;

    QTreeWidgetItem* parentItem = index.isValid() ? itemFromIndex(index) : nullptr;
    buildChildren(parentItem);
    const QPersistentModelIndex dropRow = model()->index(row, 0, index);
    RememberMove(moved.first());
    QList<QTreeWidgetItem*> taken;
    for (QTreeWidgetItem* item : moved) {
        if (QTreeWidgetItem* parent = item->parent())
            taken << parent->takeChild(parent->indexOfChild(item));
        else
            taken << takeTopLevelItem(indexOfTopLevelItem(item));
    }
    for (QTreeWidgetItem* item : taken) {
        const int r = row == -1 ? -1 : (dropRow.isValid() ? dropRow.row() : row);
        if (parentItem)
            parentItem->insertChild(
                r == -1 ? parentItem->childCount() : qMin(r, parentItem->childCount()), item);
        else
            insertTopLevelItem(r == -1 ? topLevelItemCount() : qMin(r, topLevelItemCount()), item);
    }
    return true;
}

void smartTree::dropMove(QDropEvent* event)
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    moveDroppedItems(event);
    // The drag's source must not remove what was moved.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    endDrop();
    letEventsRun();
    if (selected.size() != 1)
        return;
    QTreeWidgetItem* item = findByUserDataTopLevel(selected.first()->data(0, Qt::UserRole));
    if (!item)
        return;
    const DropPlace place = selectDropped(item);
    if (hasRecordData(item))
        emit MoveItem(getItemId(item), place.parentId, place.prevSeq);
}

// Where the view put a dropped item (its parent's id, the sequence before
// it); the item becomes the current one and its branch rolls up if set so.
smartTree::DropPlace smartTree::selectDropped(QTreeWidgetItem* item)
{
    QTreeWidgetItem* parent = item->parent();
    const DropPlace place {parent ? getItemId(parent) : 0, getPrevSeq(parent, item)};
    setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect);
    rollupIfNeeded(item);
    return place;
}

// The new item the view made for a toolbox drop at pos; `besideRow` tells
// that a row lay at the height of pos (in its indentation) before the drop.
QTreeWidgetItem* smartTree::droppedNewItem(QPoint pos, bool besideRow)
{
    const QModelIndex at = indexAt(pos);
    QTreeWidgetItem* atItem = itemFromIndex(at);
    QModelIndex found;
    switch (dropIndicatorPosition()) {
    case QAbstractItemView::OnItem:
        if (atItem && atItem->childCount() > 0)
            found = indexFromItem(atItem->child(atItem->childCount() - 1));
        break;
    case QAbstractItemView::BelowItem:
        found = at.sibling(at.row() + 1, 0);
        break;
    case QAbstractItemView::AboveItem:
        found = at;
        break;
    case QAbstractItemView::OnViewport: {
        // The view appended the item to the top level, where it stays for a
        // drop below the rows; beside a row it becomes the first record.
        const int count = topLevelItemCount();
        if (count == 0)
            return nullptr;
        if (besideRow)
            insertTopLevelItem(0, takeTopLevelItem(count - 1));
        QTreeWidgetItem* item = besideRow ? topLevelItem(0) : topLevelItem(count - 1);
        setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect);
        return item;
    }
    }
    return found.isValid() ? itemFromIndex(found) : atItem;
}

void smartTree::dropNewRecord(QDropEvent* event)
{
    const QByteArray raw = event->mimeData()->data(RecordToolboxFormat);
    const int nul = raw.indexOf('\0');
    const int n = QString::fromUtf8(raw.constData(), nul < 0 ? raw.size() : nul).toInt();
    const QStringList& templates = mainWindow->RecordTemplates();
    const QString templateText = n >= 0 && n < templates.size() ? templates.at(n) : QString();

    // Read before the view's drop, which may put the new row under the point.
    const QModelIndex before = indexAt(event->pos());
    const bool besideRow = before.isValid() && !visualRect(before).contains(event->pos());
    QTreeWidget::dropEvent(event);
    letEventsRun();
    QTreeWidgetItem* item = droppedNewItem(event->pos(), besideRow);
    if (!item)
        return;
    const DropPlace place = selectDropped(item);
    emit NewItem(place.parentId, place.prevSeq, templateText);
}
