#pragma once

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// Widgets thrown away while they may be inside their own event (a menu, a
// click). They are hidden and lose their names at once, so that no lookup
// finds them, and stay where they are: taking them out of their parent
// would restyle them. They are deleted once the widgets shown after them
// are painted, at the loop level they were discarded at, never inside a
// deeper loop (a dialog's) that runs meanwhile.
class DiscardedWidgets : public QObject
{
    Q_OBJECT
public:
    explicit DiscardedWidgets(QObject* parent = nullptr);

    void Discard(QWidget* widget);
    int Waiting() const { return discarded.size(); }

protected:
    bool event(QEvent* event) override;

private slots:
    void deleteDiscarded();

private:
    static QEvent::Type eventType();

    QList<QPointer<QWidget>> discarded;
    int discardLevel = 0;
};
