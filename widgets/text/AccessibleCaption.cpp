/*
 * Gives inputs the names and captions a screen reader speaks. Name passes one caption to a control
 * and its descendants through nameOne, which decides for each whether it applies.
 */
#include "widgets/text/AccessibleCaption.h"

#include "core/book/FieldKinds.h"
#include "core/text/Translator.h"

#include <QAbstractButton>
#include <QVariant>
#include <QWidget>

namespace {
void nameOne(QWidget* w, const QString& caption)
{
    if (w->focusPolicy() == Qt::NoFocus)
        return;
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        if (!button->text().isEmpty())
            return;
    // A name set for its own role (an icon button's) stays.
    if (w->accessibleName().isEmpty() || w->property("kbCaptionName").toBool()) {
        w->setAccessibleName(caption);
        // Marks the name as given here, so that a later call with a changed caption may replace
        // it.
        w->setProperty("kbCaptionName", true);
    }
}
} // namespace

namespace AccessibleCaption {
void Name(QWidget* control, const QString& caption)
{
    if (!control || caption.isEmpty())
        return;
    nameOne(control, caption);
    // The search goes through all levels; windows among the descendants, such as popups, are not
    // named themselves.
    for (QWidget* w : control->findChildren<QWidget*>())
        if (!w->isWindow())
            nameOne(w, caption);
}

QString Spoken(const QString& caption, int fieldType)
{
    if (!caption.isEmpty() || !FieldKinds::of(fieldType))
        return caption;
    return FieldKinds::name(fieldType);
}

QString SpokenTitle(const QString& caption)
{
    return caption.isEmpty() ? Translator::T(QStringLiteral("Title")) : caption;
}

void NameToggles(const QString& caption, const QList<QAbstractButton*>& toggles)
{
    // Both texts go into one arg() call, so a "%2" inside the caption is not taken for a
    // placeholder.
    for (QAbstractButton* toggle : toggles)
        toggle->setAccessibleName(QStringLiteral("%1: %2").arg(caption, toggle->text()));
}
} // namespace AccessibleCaption
