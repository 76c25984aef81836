/*
 * Builds each message box on the stack, runs it modally and, for questions, turns the clicked
 * button into the caller's answer. The shorter overloads only fill in a title or button texts and
 * pass on to the full ones. The text format comes from MessageText::format, so markup other than
 * the program's own shows as typed.
 */
#include "widgets/dialogs/MessageBoxes.h"

#include <QAbstractButton>
#include <QPixmap>
#include <QPushButton>

#include "core/text/Translator.h"
#include "widgets/dialogs/MessageText.h"

MessageBoxes::MessageBoxes(QWidget* window, std::function<QString()> errorTitle)
    : window(window)
    , errorTitle(std::move(errorTitle))
{
}

void MessageBoxes::msgBox(const QString& text, Enums::MessageType type, QWidget* parent)
{
    QString title;
    switch (type) {
    case Enums::MT_Error:
        // Asked for at the time of each error, so the title can change during the window's life.
        title = errorTitle();
        break;
    case Enums::MT_Warning:
        title = Translator::T(QStringLiteral("Warning"));
        break;
    case Enums::MT_Alert:
        title = Translator::T(QStringLiteral("Alert"));
        break;
    default:
        title = Translator::T(QStringLiteral("Information"));
        break;
    }
    msgBox(title, text, type, parent);
}

void MessageBoxes::msgBox(const QString& title, const QString& text, Enums::MessageType type, QWidget* parent)
{
    QMessageBox box(parent ? parent : window);
    box.setWindowTitle(title);
    box.setTextFormat(MessageText::format(text));
    box.setText(text);
    switch (type) {
    case Enums::MT_Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Enums::MT_Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Enums::MT_Alert:
        box.setIconPixmap(QPixmap(QStringLiteral(":/img/img/alert.png")));
        break;
    default:
        box.setIcon(QMessageBox::Information);
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

int MessageBoxes::Question(const QString& title, const QString& text, bool defaultYes)
{
    return Question(title, text, Translator::T(QStringLiteral("Yes")), Translator::T(QStringLiteral("No")),
        defaultYes, window);
}

int MessageBoxes::Question(const QString& title, const QString& text, const QString& yesText,
    const QString& noText, bool defaultYes, QWidget* parent)
{
    QMessageBox box(parent ? parent : window);
    box.setWindowTitle(title);
    box.setTextFormat(MessageText::format(text));
    box.setText(text);
    box.setIcon(QMessageBox::Information);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(yesText);
    box.button(QMessageBox::No)->setText(noText);
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    // Escape and closing the box mean No, even where Yes is the default button.
    box.setEscapeButton(QMessageBox::No);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::No;
}

// The buttons are added in label order, so a button's place in `buttons` is its label's place in
// `labels`. `parent` is used as given, without falling back to the window.
int MessageBoxes::msgMulti(const QString& title, const QString& text, QMessageBox::Icon icon,
    const QStringList& labels, QWidget* parent)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setTextFormat(MessageText::format(text));
    box.setText(text);
    box.setIcon(icon);
    QList<QAbstractButton*> buttons;
    for (const QString& label : labels)
        buttons << box.addButton(label, QMessageBox::ActionRole);
    box.exec();
    const int clicked = buttons.indexOf(box.clickedButton());
    // No match gives -1, which must not reach at(). Equal labels share the first index: with A, B,
    // A a click on the last returns 0.
    return clicked < 0 ? -1 : labels.indexOf(labels.at(clicked));
}
