#pragma once

#include <QString>
#include <QStringList>

class QLineEdit;

// The name box of the book and connection dialogs: pink while its text is no
// acceptable book name (BookName::Acceptable).
namespace BookNameInput {

// Marks the box for its text as typed.
void Mark(QLineEdit* edit, const QString& text, const QStringList& taken);
// The trimmed name for saving; when it is not acceptable the box is marked
// and takes the focus, and the result is empty.
QString Take(QLineEdit* edit, const QStringList& taken);

} // namespace BookNameInput
