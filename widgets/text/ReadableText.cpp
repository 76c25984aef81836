/*
 * Gives marked text views an accessible interface that serves their plain text, selection and
 * cursor, and reports keyboard steps between links. Expose() registers the factory on its first
 * call, marks the view with a property and puts a LinkSteps filter on it. When Qt then asks for
 * the view's interface, the factory finds the mark and makes a ReadableTextAccessible. That object
 * stores no text or selection of its own but reads the QTextEdit at each call, so offsets are
 * positions in the current document.
 */
#include "widgets/text/ReadableText.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVariant>

namespace {
// Dynamic property that Expose() sets and the factory reads; views without it are left to other
// factories.
const char* const kExposed = "kbReadableText";

class ReadableTextAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit ReadableTextAccessible(QTextEdit* view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // With two base classes the text interface sits at its own address, so the cast must come
        // before the conversion to void*.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.editable = false;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return view()->toPlainText();
        return QAccessibleWidget::text(t);
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const QTextCursor cursor = view()->textCursor();
        if (selectionIndex == 0 && cursor.hasSelection()) {
            *startOffset = cursor.selectionStart();
            *endOffset = cursor.selectionEnd();
        }
    }
    int selectionCount() const override { return view()->textCursor().hasSelection() ? 1 : 0; }
    // The view has one selection, so adding one replaces what was selected.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = view()->textCursor();
        cursor.clearSelection();
        // textCursor() returns a copy, so the change shows only once it is set back.
        view()->setTextCursor(cursor);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = view()->textCursor();
        cursor.setPosition(bounded(startOffset));
        // The anchor stays at the start and the cursor lands on endOffset, so an end before the
        // start selects backwards.
        cursor.setPosition(bounded(endOffset), QTextCursor::KeepAnchor);
        view()->setTextCursor(cursor);
    }
    int cursorPosition() const override { return view()->textCursor().position(); }
    void setCursorPosition(int position) override
    {
        QTextCursor cursor = view()->textCursor();
        cursor.setPosition(bounded(position));
        view()->setTextCursor(cursor);
    }
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = view()->toPlainText();
        // An end one before the start would give mid() the length -1, which means all the rest of
        // the text. A valid range excludes its end: 2 to 5 gives the three characters at 2, 3 and
        // 4.
        if (startOffset < 0 || endOffset < startOffset)
            return QString();
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return view()->toPlainText().size(); }
    QRect characterRect(int offset) const override
    {
        QTextCursor cursor(view()->document());
        cursor.setPosition(bounded(offset));
        const QRect rect = view()->cursorRect(cursor);
        // cursorRect() is in viewport coordinates, while accessibility clients expect screen
        // coordinates; offsetAtPoint() maps the other way.
        return QRect(view()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        return view()->cursorForPosition(local).position();
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        QTextCursor cursor(view()->document());
        cursor.setPosition(bounded(startIndex));
        cursor.setPosition(bounded(endIndex), QTextCursor::KeepAnchor);
        // Scrolls the substring's first line to the top, the view's own
        // cursor and selection untouched.
        QScrollBar* bar = view()->verticalScrollBar();
        bar->setValue(bar->value() + view()->cursorRect(cursor).top());
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

private:
    QTextEdit* view() const { return static_cast<QTextEdit*>(widget()); }
    // QTextCursor ignores a position out of range, so offsets are clamped first. With 5
    // characters, -1 becomes 0 and 9 becomes 5, the place after the last character.
    int bounded(int offset) const { return qBound(0, offset, characterCount()); }
};

// Tab and Shift+Tab step through the links of the text by selecting each
// one, without a signal: the step is told to a screen reader as the text's
// selection and cursor.
class LinkSteps : public QObject
{
public:
    explicit LinkSteps(QTextEdit* view)
        : QObject(view)
        , view(view)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == view && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && QAccessible::isActive()) {
                const QTextCursor before = view->textCursor();
                // The filter runs before the view handles the key, so the call is queued until the
                // selection has moved. The cursor copied here keeps the old selection for
                // comparison.
                QMetaObject::invokeMethod(
                    this, [this, before] { tell(before); }, Qt::QueuedConnection);
            }
        }
        // The key goes on to the view, which does the actual step.
        return false;
    }

private:
    void tell(const QTextCursor& before) const
    {
        const QTextCursor now = view->textCursor();
        // Silent when focus has left the view, nothing is selected, or the selection is unchanged.
        // Going from 10-14 to 30-36 is told; staying at 10-14 is not.
        if (!view->hasFocus() || !now.hasSelection()
            || (now.selectionStart() == before.selectionStart()
                && now.selectionEnd() == before.selectionEnd()))
            return;
        QAccessibleTextSelectionEvent selection(view, now.selectionStart(), now.selectionEnd());
        selection.setCursorPosition(now.position());
        QAccessible::updateAccessibility(&selection);
        QAccessibleTextCursorEvent moved(view, now.position());
        QAccessible::updateAccessibility(&moved);
    }

    QTextEdit* view;
};

QAccessibleInterface* readableTextFactory(const QString& className, QObject* object)
{
    // Qt tries the names of an object's base classes too, so subclasses of these views also arrive
    // here.
    if (className != QLatin1String("QTextBrowser") && className != QLatin1String("QTextEdit"))
        return nullptr;
    auto* view = qobject_cast<QTextEdit*>(object);
    if (!view || !view->property(kExposed).toBool())
        return nullptr;
    return new ReadableTextAccessible(view);
}
} // namespace

namespace ReadableText {
void Expose(QTextEdit* view)
{
    static const bool installed = [] {
        QAccessible::installFactory(readableTextFactory);
        return true;
    }();
    Q_UNUSED(installed);
    view->setProperty(kExposed, true);
    // The view owns the filter as its child. Each call adds another one, so expose a view once, or
    // its steps are told repeatedly.
    view->installEventFilter(new LinkSteps(view));
}
} // namespace ReadableText
