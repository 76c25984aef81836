#pragma once

#include <QObject>
#include <QSize>

class QBoxLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The left column of the main window: one checkable button per book in the
// books folder, as wide as the widest name allows, collapsed while the
// Control page shows.
class BookColumn : public QObject
{
    Q_OBJECT
public:
    // `area` scrolls `contents`, whose layout `column` holds the buttons;
    // `form` is the layout beside the pages that spaces the column.
    BookColumn(QScrollArea* area, QWidget* contents, QVBoxLayout* column, QBoxLayout* form, QObject* parent);

    // The buttons are built hidden and shown once, with the column: call
    // rebuild between these two, with the restyle it needs.
    bool beginRebuild();
    void endRebuild(bool wasShown);
    // One button per book folder (a book file or a connection ini); the
    // buttons of books still listed are kept. Returns the number of books.
    int rebuild(const QString& booksPath, const QSize& iconSize);

    // Styles the column for the theme and sets its width from the names.
    void restyle(const QSize& iconSize, int theme);
    // Collapses the column (keeping its width) or shows it again.
    void setShown(bool show);
    // As wide as the buttons plus, while they do not all fit, the scroll bar.
    void fit();
    // Checks the button of that book only (none for an empty name).
    void check(const QString& bookName);

signals:
    void openRequested(const QString& bookName);

private:
    void buttonClicked(bool checked);

    QScrollArea* area;
    QWidget* contents;
    QVBoxLayout* column;
    QBoxLayout* form;
    qint16 savedLeftWidth = 0;
    int bookColumnWidth = 0; // of the book buttons, without a scroll bar
};
