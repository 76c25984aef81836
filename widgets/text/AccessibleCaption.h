#pragma once

#include <QString>

class QWidget;

// The name a screen reader gives a value's inputs: the caption shown beside
// them. `control` and every input inside it (a button with a text of its
// own excepted) that takes the focus and has no name of its own gets it.
namespace AccessibleCaption {
void Name(QWidget* control, const QString& caption);
// A row's caption as a screen reader says it: a row without one speaks by
// its field type's name, as the field toolbox shows it.
QString Spoken(const QString& caption, int fieldType);
} // namespace AccessibleCaption
