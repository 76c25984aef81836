/*
 * Builds one menu in the constructor and opens it again for whichever row Exec is given. Exec
 * notes the row and its view first, so that the slots for select all and copy find the view, and
 * the pane can ask Row() when a signal reports properties or delete. Both pointers become null
 * when their widgets go, and Forget clears them sooner.
 */
#include "bookview/detail/FieldRowMenu.h"

#include "core/text/Translator.h"
#include "fieldeditors/fields/ctrlString.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextBrowser>

namespace {
QString className(const QObject* o)
{
    // Gives the object's own class, not a base: a subclass with a meta-object of its own is not
    // taken for a QLineEdit.
    return QString::fromLatin1(o->metaObject()->className());
}
} // namespace

FieldRowMenu::FieldRowMenu(QWidget* pane)
    : QObject(pane)
{
    menu = new QMenu(pane);
    menu->setObjectName(QStringLiteral("fieldMenu"));
    QAction* properties
        = menu->addAction(Translator::T(QStringLiteral("Properties")), this, &FieldRowMenu::PropertiesChosen);
    properties->setObjectName(QStringLiteral("actionProperties"));
    menu->setDefaultAction(properties);
    menu->addSeparator();
    menu->addAction(Translator::T(QStringLiteral("Select all")), this, &FieldRowMenu::selectAll)
        ->setObjectName(QStringLiteral("actionSelectAll"));
    actionCopy = menu->addAction(Translator::T(QStringLiteral("Copy")), this, &FieldRowMenu::copyContents);
    actionCopy->setObjectName(QStringLiteral("actionCopy"));
    menu->addSeparator();
    actionDeleteField
        = menu->addAction(Translator::T(QStringLiteral("Delete field")), this, &FieldRowMenu::DeleteChosen);
    actionDeleteField->setObjectName(QStringLiteral("actionDeleteField"));
}

void FieldRowMenu::Exec(QWidget* row_, QWidget* view_, bool deletable, QPoint globalPos)
{
    row = row_;
    view = view_;
    if (!view)
        return;
    if (className(view) == QLatin1String("QLineEdit"))
        actionCopy->setEnabled(static_cast<QLineEdit*>(view.data())->hasSelectedText());
    actionDeleteField->setEnabled(deletable);
    // Returns only once the menu closes, and events run meanwhile, so the row or its view may be
    // gone by the time a slot runs.
    menu->exec(globalPos);
}

void FieldRowMenu::Forget()
{
    row = nullptr;
    view = nullptr;
}

void FieldRowMenu::selectAll()
{
    if (!view)
        return;
    // The compared name decides the cast; a view of a class not listed is left alone.
    const QString cls = className(view);
    if (cls == QLatin1String("ctrlString"))
        static_cast<ctrlString*>(view.data())->SelectAll();
    else if (cls == QLatin1String("QLineEdit"))
        static_cast<QLineEdit*>(view.data())->selectAll();
    else if (cls == QLatin1String("QPlainTextEdit"))
        static_cast<QPlainTextEdit*>(view.data())->selectAll();
    else if (cls == QLatin1String("QTextBrowser"))
        static_cast<QTextBrowser*>(view.data())->selectAll();
}

void FieldRowMenu::copyContents()
{
    if (!view)
        return;
    const QString cls = className(view);
    if (cls == QLatin1String("ctrlString"))
        static_cast<ctrlString*>(view.data())->Copy();
    else if (cls == QLatin1String("QLineEdit"))
        static_cast<QLineEdit*>(view.data())->copy();
    else if (cls == QLatin1String("QPlainTextEdit"))
        static_cast<QPlainTextEdit*>(view.data())->copy();
    else if (cls == QLatin1String("QTextBrowser"))
        static_cast<QTextBrowser*>(view.data())->copy();
}
