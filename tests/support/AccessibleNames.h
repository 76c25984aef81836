#pragma once

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QStringList>
#include <QTabBar>
#include <QWidget>

// What a screen reader announces of a window: every control under `root`
// that is shown and takes the keyboard or offers an action must have a name
// from its accessible interface (its own, a buddy label's or its text). The
// edit inside a spin or combo box speaks by its box's name; a tab bar by its
// tabs, a widget with a focus proxy by the proxy. Gives the nameless ones, empty when every one has a name.
namespace AccessibleNames {

inline QString nameOf(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name).trimmed() : QString();
}

inline bool named(QWidget* w)
{
    if (!nameOf(w).isEmpty())
        return true;
    // A widget that hands its focus on (a tab widget to its bar) speaks by it.
    if (w->focusProxy())
        return named(w->focusProxy());
    QWidget* up = w->parentWidget();
    if (up && (qobject_cast<QAbstractSpinBox*>(up) || qobject_cast<QComboBox*>(up)))
        return !nameOf(up).isEmpty();
    if (auto* bar = qobject_cast<QTabBar*>(w)) {
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabText(i).trimmed().isEmpty() && bar->accessibleTabName(i).isEmpty())
                return false;
        return true;
    }
    return false;
}

inline QStringList unnamed(QWidget* root)
{
    QStringList found;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (!w->isVisible() || w->width() <= 0 || w->height() <= 0 || w->isWindow())
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        if (!a)
            continue;
        const bool focusable = (w->focusPolicy() & Qt::TabFocus) && w->isEnabled();
        const bool actionable = a->actionInterface() && !a->actionInterface()->actionNames().isEmpty();
        if (!focusable && !actionable)
            continue;
        if (!named(w))
            found << QStringLiteral("%1 (%2)").arg(
                w->objectName(), QLatin1String(w->metaObject()->className()));
    }
    return found;
}

} // namespace AccessibleNames
