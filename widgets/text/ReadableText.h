#pragma once

class QTextEdit;

// A read-only rich text view (a QTextBrowser) as a screen reader reads a
// read-only text input: its role is editable text with the read-only state,
// its value and text are what it shows, so that the reader speaks the line
// at the cursor and not only the view's name. A link reached by the keyboard
// is announced as the text's selection.
// Called on a view before anything asks for its accessible interface (as
// setting its accessible name does): the toolkit keeps the first one made.
namespace ReadableText {
void Expose(QTextEdit* view);
} // namespace ReadableText
