#pragma once

#include <QListWidget>
#include <QStringList>

// The icon list of the file box; it accepts dropped files and reports their
// local paths.
class fileListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit fileListWidget(QWidget* parent);

    // The drag handling, also used by the box for drags over the rest of it.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

signals:
    // The local path of every dropped URL in URL order; empty for a URL that
    // is no local file.
    void FilesDropped(QStringList filePathes);
};
