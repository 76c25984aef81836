/*
 * Shows an error in a modal box or logs it; the cast gives null for a missing application too, so
 * app->thread() is never reached without one.
 */
#include "widgets/dialogs/ErrorBox.h"

#include "core/text/Translator.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

void ErrorBox::Show(const QString& text)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<QApplication*>(app) || QThread::currentThread() != app->thread()) {
        qWarning("%s", qPrintable(text));
        return;
    }
    QMessageBox box(QMessageBox::Critical, Translator::T(QStringLiteral("Error")), text, QMessageBox::Ok);
    box.exec();
}
