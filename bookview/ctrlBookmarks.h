/*
 * Declares a widget that is driven by record ids: callers set, add, remove and select entries by
 * id, and each of its signals passes an id back, so that its users need not deal in row numbers.
 */
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class AppHost;
class QListWidget;

// The bookmarks list of the book page: one row per bookmarked record, with
// its title.
class ctrlBookmarks : public QWidget
{
    Q_OBJECT
public:
    ctrlBookmarks(QWidget* parent, AppHost* window);

    void SetBookmarks(const QStringList& ids, const QStringList& keys);
    void AddBookmark(int recId, const QString& keyText);
    void DelBookmark(int recId, bool listShown);
    int GetCurrentRecId() const;
    void FindAndSelect(int recId);
    void UpdateKeyValue(const QString& text);

    QList<int> bookmarkIds() const;

signals:
    void SelectedBookmarkChanged(int id);
    void BookmarkDoubleClicked(int id);
    void RemoveBookmark(int id);

private:
    int rowOf(int recId) const;

    AppHost* mainWindow;
    QListWidget* list;
};
