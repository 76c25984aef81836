#pragma once

#include <QString>

class QWidget;

// The name a screen reader gives a value's inputs: the caption shown beside
// them. `control` and every input inside it (a button with a text of its
// own excepted) that takes the focus and has no name of its own gets it.
namespace AccessibleCaption {
void Name(QWidget* control, const QString& caption);
}
