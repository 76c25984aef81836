/*
 * Decides between rich and plain text by checking each '<' up to the next '>' against a short list
 * of tags.
 */
#include "widgets/dialogs/MessageText.h"

#include <QTextDocument>

Qt::TextFormat MessageText::format(const QString& text)
{
    static const QStringList own {QStringLiteral("<b>"), QStringLiteral("</b>"), QStringLiteral("<i>"),
        QStringLiteral("</i>"), QStringLiteral("<br>"), QStringLiteral("<br/>"), QStringLiteral("<br />")};
    // An escape alone (no tag) is no markup of the program's either.
    if (!text.contains(QLatin1Char('<')))
        return Qt::PlainText;
    // One foreign or unclosed tag makes the whole text plain, as in "List<int>" or "1 < 2".
    for (int at = text.indexOf(QLatin1Char('<')); at >= 0; at = text.indexOf(QLatin1Char('<'), at + 1)) {
        const int end = text.indexOf(QLatin1Char('>'), at);
        if (end < 0 || !own.contains(text.mid(at, end - at + 1), Qt::CaseInsensitive))
            return Qt::PlainText;
    }
    return Qt::mightBeRichText(text) ? Qt::RichText : Qt::PlainText;
}
