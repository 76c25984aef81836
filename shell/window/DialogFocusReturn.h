#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Gives the keyboard back when a dialog closes: once no window is active,
// the dialog still open below it (a chooser that opened another) or else the
// main window is activated, and its focus goes where it was last, or to its
// first control when that is gone. A window manager that activates a window
// itself is left to do so.
class DialogFocusReturn : public QObject
{
    Q_OBJECT
public:
    explicit DialogFocusReturn(QWidget* mainWindow);
    ~DialogFocusReturn() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void giveBack();

    QPointer<QWidget> m_main;
    bool m_pending = false;
};
