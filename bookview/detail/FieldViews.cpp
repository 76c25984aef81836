// The read-only value view of each field type in the detail pane.
#include "bookview/detail/FieldViews.h"
#include "bookview/page/BookPageHost.h"
#include "bookview/page/formBook.h"
#include "bookview/tree/smartTree.h"
#include "core/app/Settings.h"
#include "core/app/usefulFunctions.h"
#include "core/book/FieldKinds.h"
#include "core/files/UrlOpener.h"
#include "core/images/BoundedImage.h"
#include "core/style/Style.h"
#include "core/text/Str2.h"
#include "core/text/Translator.h"
#include "fieldeditors/fields/ctrlLink.h"
#include "fieldeditors/fields/ctrlString.h"
#include "widgets/layout/InputWidth.h"
#include "widgets/layout/WrapLayout.h"
#include "widgets/style/WidgetStyler.h"
#include "widgets/text/ClosedTextDocument.h"
#include "widgets/text/ReadableText.h"

#include <QDate>
#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QTextBrowser>
#include <QTime>
#include <QVBoxLayout>

#include <memory>

namespace {
QString viewName(const char* cls, int type, int seq)
{
    return QStringLiteral("%1__%2__%3").arg(QLatin1String(cls)).arg(type).arg(seq);
}

QLineEdit* lineView(const QString& text, int type, int seq, QWidget* row)
{
    auto* edit = new QLineEdit(text, row);
    edit->setObjectName(viewName("QLineEdit", type, seq));
    edit->setReadOnly(true);
    // Leaves the menu request to the parent, so that a right click on the value opens the row's
    // own menu and not the line edit's standard one.
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    // Setting the text leaves the cursor at its end, and a long value would show its tail; this
    // brings its start into sight.
    edit->setCursorPosition(0);
    return edit;
}

// The state picture of the Event view at its width, scaled once.
QPixmap statePicture(const QString& path, int width)
{
    // Kept for the whole run and shared by the Event views: the width is in the key, so another
    // icon size adds an entry rather than meeting a picture of the wrong size.
    static QHash<QString, QPixmap> scaled;
    const QString key = path + QLatin1Char('@') + QString::number(width);
    auto found = scaled.constFind(key);
    if (found != scaled.cend())
        return *found;
    const QPixmap picture = QPixmap(path).scaledToWidth(width, Qt::SmoothTransformation);
    scaled.insert(key, picture);
    return picture;
}

// Markup as a whole: trimmed, the text begins with "<" and ends with ">".
bool isMarkup(const QString& text)
{
    const QString t = text.trimmed();
    return t.startsWith(QLatin1Char('<')) && t.endsWith(QLatin1Char('>'));
}
} // namespace

FieldViews::FieldViews(
    formBook* book_, BookPageHost* host_, const QString& name, QWidget* pane_, const QWidget* lineSample_)
    : QObject(pane_)
    , book(book_)
    , host(host_)
    , bookName(name)
    , pane(pane_)
    , lineSample(lineSample_)
{
    iconSize = host->GlobalSettings().iconSize;
    MeasureDateTimeWidth();
}

// The width of a DateTime view: its longest text (any month, at the widest
// digits) in a line edit of the pane, styled as the views are.
void FieldViews::MeasureDateTimeWidth()
{
    // A child of the pane, so that the pane's fonts reach the measurement; it lives only for this
    // call.
    QLineEdit probe(pane);
    probe.hide();
    probe.setStyleSheet(Style::LineEdit(WidgetStyler::ThemeOf(host), QString()));
    QStringList texts;
    // Month names may differ in width, so all twelve are tried; day 28 exists in each of them, and
    // month 3 gives "20000328 2359" before formatting.
    for (int month = 1; month <= 12; ++month)
        texts << DateTimeText(
            QDate(2000, month, 28).toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(" 2359"),
            usefulFunctions::ShortDateFormat());
    dateTimeWidth = InputWidth::Least(&probe, texts);
}

void FieldViews::KeepTextWidth(QLineEdit* line) const
{
    // The DateTime width is the ceiling: with 140 there, a title that needs 90 keeps 90 and one
    // that needs 300 keeps 140.
    line->setMinimumWidth(qMin(InputWidth::Least(line, {line->text()}), dateTimeWidth));
}

bool FieldViews::WrapsUnderCaption(int type)
{
    const FieldKind* kind = FieldKinds::of(type);
    return kind && kind->wrapsUnderCaption;
}

bool FieldViews::MovesUnderCaptionWhenCut(int type)
{
    return type == Enums::FT_String || type == Enums::FT_Tags;
}

std::function<int()> FieldViews::LineRoom(QWidget* view) const
{
    auto* line = qobject_cast<QLineEdit*>(view);
    if (!line)
        line = view->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    if (!line)
        return [] { return 0; };
    struct Measure
    {
        QFont font;
        int width = -1;
    };
    // A std::function copies its captures, and smartFrame keeps the result in two callbacks:
    // shared, the measurement is made once for both.
    auto measure = std::make_shared<Measure>();
    // Taken by value: a function handed out earlier keeps the DateTime width of its time. The view
    // and line are plain pointers, so it must not be called once the view is gone; RowsInSight
    // drops it when the row is gone.
    const int widest = dateTimeWidth;
    return [view, line, widest, measure] {
        // The line's least width as its view's layout counts it, and what
        // the view holds beside it (a String's go button).
        const int beside = view == line ? 0 : view->minimumSizeHint().width() - line->minimumWidth();
        if (measure->width < 0 || measure->font != line->font()) {
            measure->width = InputWidth::Least(line, {line->text()});
            measure->font = line->font();
        }
        // With a text of 300, a DateTime width of 140 and 24 beside the line, the answer is 164.
        return qMin(measure->width, widest) + beside;
    };
}

QWidget* FieldViews::Create(omField* f, int seq, QWidget* row, int recId)
{
    const FieldMakers* kind = FieldMakers::of(f->type);
    if (!kind)
        return nullptr;
    // The table holds pointers to members of the private base; called through it, they reach the
    // overrides of this class.
    ValueViewMaker& views = *this;
    return (views.*(kind->view))(f, seq, row, recId);
}

QWidget* FieldViews::stringView(omField* f, int seq, QWidget* row, int)
{
    auto* view = new ctrlString(row, f->value, host, host->WorkLocal());
    view->setObjectName(viewName("QLineEdit", f->type, seq));
    view->setContextMenuPolicy(Qt::NoContextMenu);
    return view;
}

QWidget* FieldViews::textView(omField* f, int seq, QWidget* row, int recId)
{
    const int type = f->type;
    auto* browser = new QTextBrowser(row);
    ReadableText::Expose(browser);
    browser->setObjectName(viewName("QTextBrowser", type, seq));
    browser->viewport()->setObjectName(QStringLiteral("QTextBrowserViewPort_%1").arg(seq));
    browser->setContextMenuPolicy(Qt::NoContextMenu);
    browser->setReadOnly(true);
    // The value may come from another's book: it loads nothing it
    // names but the record's own pictures, registered below.
    browser->setDocument(new ClosedTextDocument(browser));
    // Must follow setDocument, which would otherwise put an empty document in place of the filled
    // one.
    browser->setText(processHyperlinks(f->value));
    // The pictures are registered after the text, since their names are read from the document it
    // makes.
    if (f->value.contains(QLatin1String("<img"), Qt::CaseInsensitive))
        processTextImages(browser, recId);
    browser->moveCursor(QTextCursor::Start);
    // External links go to the desktop; an anchor of the text scrolls.
    browser->setOpenLinks(false);
    connect(browser, &QTextBrowser::anchorClicked, browser, [browser](const QUrl& url) {
        // A relative address with a fragment scrolls to that anchor in this text, one without is
        // ignored, and an absolute one goes to UrlOpener.
        if (url.isRelative()) {
            if (url.hasFragment())
                browser->scrollToAnchor(url.fragment());
            return;
        }
        UrlOpener::Open(url);
    });
    // Mouse events arrive at the viewport rather than at the browser, so the filter has to sit
    // there.
    browser->viewport()->installEventFilter(pane);
    return browser;
}

QWidget* FieldViews::numberView(omField* f, int seq, QWidget* row, int)
{
    QLineEdit* edit = lineView(f->value, f->type, seq, row);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edit->setMaximumWidth(120);
    // The row may not squeeze the value below its text in the input's font.
    InputWidth::KeepAtLeast(edit, {f->value});
    return edit;
}

QWidget* FieldViews::dateTimeView(omField* f, int seq, QWidget* row, int)
{
    QLineEdit* edit = lineView(DateTimeText(f->value, usefulFunctions::ShortDateFormat()), f->type, seq, row);
    edit->setFixedWidth(dateTimeWidth);
    return edit;
}

QWidget* FieldViews::linkView(omField* f, int, QWidget* row, int)
{
    // The rows of one record often link to the same text.
    auto found = linkTargets.constFind(f->value);
    // An empty result is kept too, so a text that names no record is not searched again until
    // ForgetLinks, which smartFrame calls in ClearDetail.
    if (found == linkTargets.cend())
        found = linkTargets.insert(f->value, getLinks(f->value));
    auto* view = new ctrlLink(row, f->value, *found);
    connect(view, &ctrlLink::GotoRecord, this, &FieldViews::GotoRecord);
    return view;
}

QWidget* FieldViews::tagsView(omField* f, int seq, QWidget* row, int)
{
    return lineView(f->value, f->type, seq, row);
}

QWidget* FieldViews::eventView(omField* f, int seq, QWidget* row, int)
{
    // The kind's row makes every Event an omEventField.
    return createEventView(static_cast<omEventField*>(f), seq, row);
}

QWidget* FieldViews::createEventView(omEventField* f, int seq, QWidget* row)
{
    const int lineHeight = lineSample->fontMetrics().height();
    auto* frame = new QFrame(row);
    // The comment goes under the schedule and state when a narrow row
    // cannot hold them side by side.
    auto* layout = new WrapLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    auto* schedule = new QLabel(ScheduleText(f, textFunc), frame);
    schedule->setObjectName(QStringLiteral("labelSchedule"));
    schedule->setTextFormat(Qt::PlainText);
    schedule->setFixedHeight(lineHeight);
    schedule->setToolTip(schedule->text());
    left->addWidget(schedule);
    auto* stateRow = new QHBoxLayout;
    stateRow->setContentsMargins(0, 0, 0, 0);
    stateRow->setSpacing(6);
    auto* stateIcon = new QLabel(frame);
    stateIcon->setObjectName(QStringLiteral("labelStateIcon"));
    const QString picture = f->state == Enums::ES_Active ? QStringLiteral(":/img/img/yes.png")
                                                         : QStringLiteral(":/img/img/no.png");
    // The width comes from the icon's height: 24 gives 14, while 8 would give -2 and no picture,
    // so 1 is the least.
    stateIcon->setPixmap(statePicture(picture, qMax(1, iconSize.height() - 10)));
    stateIcon->setProperty("iconSource", picture);
    stateIcon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* stateText = new QLabel(Str2::EventState(Enums::EventState(f->state)), frame);
    stateText->setObjectName(QStringLiteral("labelState"));
    stateRow->addWidget(stateIcon);
    stateRow->addWidget(stateText);
    left->addLayout(stateRow, 1);
    left->addSpacing(0);
    layout->addItem(left);

    auto* comment = new QPlainTextEdit(f->value, frame);
    comment->setObjectName(viewName("QPlainTextEdit", Enums::FT_Event, seq));
    comment->setReadOnly(true);
    comment->setContextMenuPolicy(Qt::NoContextMenu);
    // Room for two lines: with a line height of 16 and a margin of 4 this is 32 + 12 = 44.
    const int height = 2 * lineHeight + 3 * int(comment->document()->documentMargin());
    comment->setFixedHeight(height);
    comment->setMinimumWidth(8 * comment->fontMetrics().averageCharWidth());
    // The schedule and state take no focus: the comment, which does, tells
    // them to a screen reader.
    QStringList told {schedule->text(), stateText->text()};
    // The schedule is empty when the event has neither date nor time; left in, it would start the
    // description with a stray comma.
    told.removeAll(QString());
    comment->setAccessibleDescription(told.join(QStringLiteral(", ")));
    layout->addWidget(comment);
    frame->setLayout(layout);
    frame->setContextMenuPolicy(Qt::NoContextMenu);
    // As wide as its line; as tall as its lines, one or two.
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return frame;
}

// ------------------------------------------------------- display rules

QString FieldViews::DateTimeText(const QString& v, const QString& dateFormat)
{
    // Reads a date with a time, a date alone or a time alone; a value that fits none of these
    // gives an empty text.
    QString date, time;
    if (v.contains(QLatin1Char(' '))) {
        const QDateTime dt = QDateTime::fromString(v, QStringLiteral("yyyyMMdd HHmm"));
        // The parts alone only when the whole does not read.
        const QDate d = dt.isValid()
            ? dt.date()
            : QDate::fromString(v.section(QLatin1Char(' '), 0, 0), QStringLiteral("yyyyMMdd"));
        const QTime t = dt.isValid()
            ? dt.time()
            : QTime::fromString(v.section(QLatin1Char(' '), 1), QStringLiteral("HHmm"));
        // A half that does not read is dropped and the other still shows: "20240230 0915" names no
        // real day and gives "09:15".
        if (d.isValid())
            date = d.toString(dateFormat);
        if (t.isValid())
            time = t.toString(QStringLiteral("HH:mm"));
    } else if (QDate::fromString(v, QStringLiteral("yyyyMMdd")).isValid()) {
        date = QDate::fromString(v, QStringLiteral("yyyyMMdd")).toString(dateFormat);
    } else if (QTime::fromString(v, QStringLiteral("HHmm")).isValid()) {
        time = QTime::fromString(v, QStringLiteral("HHmm")).toString(QStringLiteral("HH:mm"));
    }
    return date.isEmpty() ? time : date + QLatin1Char(' ') + time;
}

QString FieldViews::ScheduleText(const omEventField* f, const TextFunc& words)
{
    // The number of parts sets the form: "5.3" has two and reads as 5 and the name of month 3, a
    // single part is followed by a translated word, and three show as stored. Empty parts are
    // skipped, so "5.3." counts two as well.
    const QStringList parts = f->date.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    QString text;
    switch (parts.size()) {
    case 0:
        return f->time;
    case 1:
        text = parts.at(0) + QLatin1Char(' ') + Translator::T(QStringLiteral("numberG"));
        break;
    case 2:
        text = parts.at(0) + QLatin1Char(' ') + words.MonthNameG(QString(), parts.at(1).toInt()).toLower();
        break;
    case 3:
        text = f->date;
        break;
    default:
        return QString();
    }
    if (!f->time.isEmpty())
        text += QLatin1Char(' ') + Translator::T(QStringLiteral("in")) + QLatin1Char(' ') + f->time;
    return text;
}

// Addresses become links. Markup as a whole is the user's own; any other
// text is escaped first, so that it shows as typed.
QString FieldViews::processHyperlinks(const QString& text)
{
    const bool markup = isMarkup(text);
    // Links already present stay as they are, since wrapping their addresses again would nest one
    // link in another.
    if (markup && text.contains(QLatin1String("<a href")))
        return text;
    static const QRegularExpression start(QStringLiteral("http://|www\\.|https://"));
    static const QRegularExpression end(QStringLiteral("[ ()\\n\\r\\s\\t]+"));
    // The added space makes the end pattern match even when the text closes with an address;
    // without it capturedStart would be -1.
    QString s = (markup ? text : text.toHtmlEscaped()) + QLatin1Char(' ');
    int p = -1;
    bool linked = false;
    for (;;) {
        // At first p is -1 and the search begins at 0; later it begins past the separator that
        // ended the last address.
        const QRegularExpressionMatch m = start.match(s, p + 1);
        if (!m.hasMatch())
            break;
        p = m.capturedStart();
        const int e = end.match(s, p + 1).capturedStart();
        const QString address = s.mid(p, e - p);
        // An address without a scheme gets one in its target only; the shown text stays as typed.
        const QString target
            = address.startsWith(QLatin1String("http")) ? address : QStringLiteral("http://") + address;
        if (target.contains(QLatin1String("</a>")))
            break;
        const QString link = QStringLiteral("<a href=\"%1\">%2</a>").arg(target, address);
        s.replace(p, address.size(), link);
        // Steps over the inserted link; otherwise the next search would find the same address
        // inside the tag just written.
        p += link.size();
        linked = true;
    }
    // Done after the loop, because a line break is one of the characters that end an address;
    // replaced earlier, the tag would become part of the address before it.
    s.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    // The browser's setText tells markup from plain text by its tags: the span makes it read
    // escaped text as markup, so that an escaped sign shows as the sign itself.
    if (!linked)
        s = QStringLiteral("<span>%1</span>").arg(s);
    return s;
}

void FieldViews::processTextImages(QTextBrowser* browser, int recId)
{
    QDir dir = host->Dir(bookName, true);
    if (dir.exists(QStringLiteral("_files")))
        dir.cd(QStringLiteral("_files"));
    if (!dir.cd(QString::number(recId)))
        return;
    QDomDocument doc;
    if (!doc.setContent(browser->toHtml()))
        return;
    const QDomNodeList images = doc.elementsByTagName(QStringLiteral("img"));
    for (int i = 0; i < images.size(); ++i) {
        const QDomElement img = images.at(i).toElement();
        if (!img.hasAttribute(QStringLiteral("src")))
            continue;
        const QString src = img.attribute(QStringLiteral("src"));
        // Only the last part of the source counts: "a/b/pic.png" is looked up as "pic.png" in the
        // record's folder, so a path in the text leads nowhere else.
        const QString fileName = QFileInfo(src).fileName();
        if (fileName.isEmpty() || !dir.exists(fileName))
            continue;
        const QImage picture = BoundedImage::read(dir.filePath(fileName));
        // Registered under the source as written, the name by which the document asks for it.
        if (!picture.isNull())
            browser->document()->addResource(QTextDocument::ImageResource, QUrl(src), picture);
    }
}

QMultiMap<QString, int> FieldViews::getLinks(const QString& linkText) const
{
    QMultiMap<QString, int> links;
    // Every title contains the empty text, so without this check an empty link would match all
    // records.
    if (linkText.isEmpty() || !book)
        return links;
    // Part of a title is enough, in upper or lower case: "ann" finds "Joanna". The multimap keeps
    // apart records that share a title.
    for (const recordTable::Entry& e : book->tree()->Records())
        if (e.record.keyText.contains(linkText, Qt::CaseInsensitive))
            links.insert(e.record.keyText, e.key);
    return links;
}
