#pragma once

#include <QList>
#include <QString>

class QAbstractButton;
class QWidget;

// The name a screen reader gives a value's inputs: the caption shown beside
// them. `control` and every input inside it (a button with a text of its
// own excepted) that takes the focus and has no name of its own gets it.
namespace AccessibleCaption {
void Name(QWidget* control, const QString& caption);
// A row's caption as a screen reader says it: a row without one speaks by
// its field type's name, as the field toolbox shows it.
QString Spoken(const QString& caption, int fieldType);
// A record's title input as a screen reader says it: by the key's caption,
// or as the title where the key has none.
QString SpokenTitle(const QString& caption);
// Toggles of one setting (a "yes" and a "no" button beside the setting's
// caption, no buddy of it) speak as the caption with their own text.
void NameToggles(const QString& caption, const QList<QAbstractButton*>& toggles);
} // namespace AccessibleCaption
