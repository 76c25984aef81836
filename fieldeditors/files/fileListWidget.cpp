/*
 * Turns a drag that carries URLs into local paths: the enter and move handlers apply the same URL
 * test, and the drop emits the paths without adding items to the list itself.
 */
#include "fieldeditors/files/fileListWidget.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

fileListWidget::fileListWidget(QWidget* parent)
    : QListWidget(parent)
{
    setAcceptDrops(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

void fileListWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void fileListWidget::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt asks again on each move; skipping the base class keeps the item under the cursor out of
    // the decision.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void fileListWidget::dropEvent(QDropEvent* event)
{
    QStringList paths;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl& url : urls)
        paths << url.toLocalFile();
    event->acceptProposedAction();
    emit FilesDropped(paths);
}
