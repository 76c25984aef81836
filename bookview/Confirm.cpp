/*
 * Asks a yes/no question: button 0 is Yes, and default button 1 makes Enter answer No.
 */
#include "bookview/Confirm.h"

#include "core/Translator.h"

#include <QMessageBox>

bool ConfirmYesNo(QWidget* parent, const QString& text)
{
    return QMessageBox::question(parent, Translator::T(QStringLiteral("Confirmation")), text,
               Translator::T(QStringLiteral("Yes")), Translator::T(QStringLiteral("No")), QString(), 1, -1)
        == 0;
}
