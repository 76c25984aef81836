#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollBar>
#include <QString>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVariant>
#include <QWidget>

#include "core/app/Settings.h"
#include "core/text/Translator.h"
#include "widgets/style/KestStyle.h"

// Whether a shown widget shows its text whole, read from the widget as it is
// laid out: its own text room and every ancestor up to the window, which
// must not cut it at the left or right. Gives what is cut, empty when whole.
namespace WholeText {

// The look of the running program in a language while it lasts: its
// interface language and the locale that goes with it, its style and its
// sheet (the font of the settings) on the whole application, over the
// smaller font a desktop gives programs, which a widget has until it is
// polished. All is given back at the end, a failed check's included.
struct WindowLook
{
    explicit WindowLook(const QString& language)
        : desktopFont(QApplication::font())
        , locale(QLocale())
    {
        if (Translator::s_pInstance) {
            languageBefore = Translator::s_pInstance->currentLanguage;
            Translator::s_pInstance->currentLanguage = language;
        }
        QLocale::setDefault(language == QLatin1String("ru")
                ? QLocale(QLocale::Russian, QLocale::Russia)
                : QLocale(QLocale::English, QLocale::UnitedStates));
        QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
        QApplication::setStyle(new KestStyle);
        qApp->setStyleSheet(Settings().GetStyle());
    }
    ~WindowLook()
    {
        qApp->setStyleSheet(QString());
        QApplication::setFont(desktopFont);
        QLocale::setDefault(locale);
        if (Translator::s_pInstance)
            Translator::s_pInstance->currentLanguage = languageBefore;
    }
    QFont desktopFont;
    QLocale locale;
    QString languageBefore;
};

inline QString describe(const QWidget* w, const QString& text, const QString& what)
{
    return QStringLiteral("%1 \"%2\" (%3, %4 px wide): %5")
        .arg(w->objectName(), text, QLatin1String(w->metaObject()->className()))
        .arg(w->width())
        .arg(what);
}

// The ancestors' rectangles, left and right; the view of a scroll area that
// scrolls sideways holds all of what it shows.
inline QString clipped(const QWidget* w, const QString& text)
{
    // Past such a view, what must fit its ancestors is the scroll area.
    const QWidget* held = w;
    for (const QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
        auto* area = qobject_cast<const QAbstractScrollArea*>(up->parentWidget());
        if (area && area->viewport() == up && area->horizontalScrollBar()->isVisible()) {
            up = area;
            held = area;
            continue;
        }
        const QRect inside = QRect(held->mapTo(up, QPoint(0, 0)), held->size());
        if (inside.left() < 0 || inside.right() > up->width() - 1)
            return describe(w, text,
                QStringLiteral("runs past %1 (%2..%3 of %4)")
                    .arg(up->objectName().isEmpty() ? QLatin1String(up->metaObject()->className())
                                                    : up->objectName())
                    .arg(inside.left())
                    .arg(inside.right())
                    .arg(up->width()));
        if (up->isWindow())
            break;
    }
    return QString();
}

// A line edit scrolls a text wider than its room: with the cursor at the end
// the text's start is then off its left edge. The cursor rectangles come
// from the edit's own painting.
inline QString lineEditCut(QLineEdit* edit)
{
    const QString text = edit->displayText();
    const int cursor = edit->cursorPosition();
    edit->setCursorPosition(0);
    edit->grab();
    const QRect home = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    edit->setCursorPosition(text.size());
    edit->grab();
    const QRect end = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    edit->setCursorPosition(cursor);
    const int width = edit->fontMetrics().horizontalAdvance(text);
    if (end.x() - home.x() < width)
        return describe(edit, text,
            QStringLiteral("the text needs %1 px, shows %2 px").arg(width).arg(end.x() - home.x()));
    return QString();
}

// A line edit's text inside a scroll area's view as it is scrolled now: a
// view that scrolls sideways shows a part of what it holds, and a text that
// goes under its caption where its row is narrow must be whole in that part.
inline QString inSight(QLineEdit* edit, const QAbstractScrollArea* area)
{
    if (!edit || !area)
        return QStringLiteral("no widget");
    const QString text = edit->displayText();
    const int cursor = edit->cursorPosition();
    edit->setCursorPosition(0);
    edit->grab();
    const QRect home = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    edit->setCursorPosition(cursor);
    const int left = edit->mapTo(area->viewport(), home.topLeft()).x();
    const int right = left + edit->fontMetrics().horizontalAdvance(text);
    if (left < 0 || right > area->viewport()->width())
        return describe(edit, text,
            QStringLiteral("drawn at %1..%2, its view shows 0..%3")
                .arg(left)
                .arg(right)
                .arg(area->viewport()->width()));
    return QString();
}

inline QString comboCut(const QComboBox* box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    option.currentText = box->currentText();
    option.subControls = QStyle::SC_All;
    const QRect field
        = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    // The label is drawn a pixel inside the field on either side.
    const int width = box->fontMetrics().horizontalAdvance(box->currentText());
    if (width > field.width() - 2)
        return describe(box, box->currentText(),
            QStringLiteral("the text needs %1 px, the field has %2").arg(width).arg(field.width() - 2));
    return QString();
}

inline QString labelCut(const QLabel* label)
{
    const QRect room = label->contentsRect().adjusted(
        label->margin(), label->margin(), -label->margin(), -label->margin());
    const QFontMetrics fm = label->fontMetrics();
    const QString text = label->text();
    if (label->wordWrap()) {
        const QRect needed = fm.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text);
        if (needed.width() > room.width() || needed.height() > room.height())
            return describe(label, text,
                QStringLiteral("wrapped it needs %1x%2 px, has %3x%4")
                    .arg(needed.width())
                    .arg(needed.height())
                    .arg(room.width())
                    .arg(room.height()));
        return QString();
    }
    const int width = fm.horizontalAdvance(text);
    if (width > room.width())
        return describe(
            label, text, QStringLiteral("the text needs %1 px, has %2").arg(width).arg(room.width()));
    return QString();
}

// The shown widget's text: line edits, spin and date edits, combo boxes,
// labels and buttons.
inline QString cut(QWidget* w)
{
    if (!w)
        return QStringLiteral("no widget");
    if (!w->isVisible())
        return describe(w, QString(), QStringLiteral("not shown"));
    QString text;
    QString own;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
        text = spin->text();
        if (auto* edit = spin->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)) {
            own = lineEditCut(edit);
            if (own.isEmpty())
                own = clipped(edit, text);
        }
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        text = edit->displayText();
        own = lineEditCut(edit);
    } else if (auto* box = qobject_cast<QComboBox*>(w)) {
        text = box->currentText();
        own = comboCut(box);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        text = label->text();
        own = labelCut(label);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        text = button->text();
        if (button->width() < button->sizeHint().width())
            own = describe(
                w, text, QStringLiteral("narrower than its %1 px").arg(button->sizeHint().width()));
    }
    return own.isEmpty() ? clipped(w, text) : own;
}

} // namespace WholeText
