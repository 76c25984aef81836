#pragma once

#include <QFrame>

// The gap under a row of the detail pane that opens while a field type is
// dragged over it, showing where the field will land.
class dropIndicator : public QFrame
{
    Q_OBJECT
public:
    explicit dropIndicator(QWidget* parent = nullptr);

    void Highlight(bool on, int height);
    void smoothResize(int height);
};
