/*
 * Turns the verdict of BookName::Acceptable into the look and focus of a line edit.
 */
#include "management/books/BookNameInput.h"

#include <QLineEdit>

#include "management/books/BookName.h"
#include "widgets/style/WidgetStyler.h"

namespace {

void markEdit(QLineEdit* edit, bool wrong)
{
    WidgetStyler::ForWidget(edit).PinkStylesheet(edit, wrong);
}

} // namespace

void BookNameInput::Mark(QLineEdit* edit, const QString& text, const QStringList& taken)
{
    markEdit(edit, !BookName::Acceptable(text, taken));
}

QString BookNameInput::Take(QLineEdit* edit, const QStringList& taken)
{
    const QString name = edit->text().trimmed();
    if (BookName::Acceptable(name, taken))
        return name;
    // The refused text stays in the box for correction; blanks alone trim to nothing and end here
    // too.
    markEdit(edit, true);
    edit->setFocus(Qt::OtherFocusReason);
    return QString();
}
