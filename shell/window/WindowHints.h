#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class PopUp;
class QWidget;

// The pop-up hint over the main window: kept beside its target when the
// window moves, and the first-book hint once the window shows, unless
// another hint came first or a book is there by then.
class WindowHints : public QObject
{
public:
    // `firstBookPlace` is where the first-book hint goes; `noBook` tells
    // whether it is still wanted.
    WindowHints(QWidget* window, std::function<QPoint()> firstBookPlace, std::function<bool()> noBook);

    PopUp* popUp() const { return hint; }
    // The hint at a global position, shown at y + 27.
    void show(const QString& text, int x, int y, int duration, bool alignRight);
    void hide();
    // The first-book hint waits for the window's next show.
    void setFirstBookPending(bool pending) { firstBookPending = pending; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showFirstBook();

    QWidget* window;
    PopUp* hint;
    std::function<QPoint()> firstBookPlace;
    std::function<bool()> noBook;
    bool firstBookPending = false;
};
