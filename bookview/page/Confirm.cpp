/*
 * Runs a modal question box and reduces its outcome to a bool, blocking the caller until the box
 * closes.
 */
#include "bookview/page/Confirm.h"

#include "core/text/Translator.h"
#include "widgets/dialogs/MessageText.h"

#include <QMessageBox>
#include <QPushButton>

bool ConfirmYesNo(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Question, Translator::T(QStringLiteral("Confirmation")), QString(),
        QMessageBox::NoButton, parent);
    box.setTextFormat(MessageText::format(text));
    box.setText(text);
    // As the toolkit's question with two button texts: "No" the default,
    // no escape button.
    QPushButton* yes = box.addButton(Translator::T(QStringLiteral("Yes")), QMessageBox::ActionRole);
    QPushButton* no = box.addButton(Translator::T(QStringLiteral("No")), QMessageBox::ActionRole);
    box.setDefaultButton(no);
    box.exec();
    // With custom buttons exec's return value is opaque, so the clicked button is compared;
    // anything but "Yes", even no click, gives false.
    return box.clickedButton() == yes;
}
