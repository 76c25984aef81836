#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class AppHost;
class QTableWidgetItem;
namespace Ui {
class ctrlBookmarks;
}

// The bookmarks list of the book page: one row per bookmarked record with its
// title, newest first. It sends no request: selecting, double-clicking and
// Remove only emit; the page feeds the book's answers back.
class ctrlBookmarks : public QWidget
{
    Q_OBJECT
public:
    ctrlBookmarks(QWidget* parent, AppHost* window);
    ~ctrlBookmarks() override;

    // Replaces the list; ids newest first, keys parallel to them.
    void SetBookmarks(const QStringList& ids, const QStringList& keys);
    // A bookmark the book set: a new top row, made current and selected.
    void AddBookmark(int recId, const QString& key);
    // A bookmark the book removed; selectNeighbour while the list is shown.
    void DelBookmark(int recId, bool selectNeighbour);
    // The current row's id while that row is selected, else -1.
    int GetCurrentRecId() const;
    void FindAndSelect(int recId);
    // Relabels every row of that record (a saved title).
    void UpdateKeyValue(int recId, const QString& text);

    // The bookmarked record ids, used as a set.
    QList<int> bookmarkIds;

signals:
    void SelectedBookmarkChanged(int rid);
    void BookmarkDoubleClicked(int rid);
    void RemoveBookmark(int rid);

public slots:
    void tableSelectionChanged();
    void tableDoubleClicked(QTableWidgetItem* item);
    void btnRemoveClicked();

private:
    int rowOf(int recId) const;
    void selectRow(int row);

    Ui::ctrlBookmarks* ui;
    bool selectionSilenced = false;
};
