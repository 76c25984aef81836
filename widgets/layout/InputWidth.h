#pragma once

#include <QObject>
#include <QStringList>

class QDateTimeEdit;
class QWidget;

// The width an input needs to show the widest of its texts whole: the
// texts' width in the input's own font, and the room its style keeps around
// the text (frame, padding, a drop-down or spin buttons, the margins and the
// cursor of its line edit). A kept input has that width fixed, measured
// again when it is polished and whenever its font, style sheet or locale
// change.
class InputWidth : public QObject
{
    Q_OBJECT
public:
    // Line edits, combo boxes, spin boxes and date or time edits (a calendar
    // drop-down included); other widgets count only their texts. A digit of
    // a text counts at the font's widest digit: the input may hold any.
    static int Least(QWidget* input, const QStringList& texts);
    // The width of a spin box's or combo box's frame and buttons alone, with
    // no room for text.
    static int Bare(QWidget* input);
    // The texts a date or time edit shows in its display format and locale:
    // every month and weekday name, AM and PM.
    static QStringList DateTimeTexts(const QDateTimeEdit* edit);

    // Keeps the input at the least width for `texts`.
    static InputWidth* Keep(QWidget* input, const QStringList& texts);
    // Keeps the edit at the least width for the texts of its display format,
    // read at each measure.
    static InputWidth* Keep(QDateTimeEdit* edit);
    // Keeps the input at least as wide as `texts` need, within its maximum
    // width; the layout may give it more.
    static InputWidth* KeepAtLeast(QWidget* input, const QStringList& texts);
    // The kept input from now on shows its texts (true) or only its
    // frame and buttons, as a calendar opener beside a typed entry.
    void setShowsText(bool shows);
    void refit();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    InputWidth(QWidget* input, const QStringList& texts, QDateTimeEdit* dates, bool leastOnly = false);

    QWidget* input;
    QStringList texts;
    QDateTimeEdit* dates;
    bool showsText = true;
    bool leastOnly = false;
    bool fitting = false;
    bool measured = false;
};
