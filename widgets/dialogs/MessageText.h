#pragma once

#include <QString>

// The format a message box shows its text in. The program's own texts put
// bold names and line breaks around the outside texts they name, escaped:
// a text whose only markup is that (<b>, <i>, <br>) is rich. Any other
// markup is not the program's (an error of a served book, a file name shown
// as a whole): the text shows as plain text, as typed, and loads nothing
// it names.
namespace MessageText {
Qt::TextFormat format(const QString& text);
} // namespace MessageText
