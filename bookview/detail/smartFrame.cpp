#include "bookview/detail/smartFrame.h"

#include "bookview/detail/FieldRowMenu.h"
#include "bookview/detail/RowsInSight.h"
#include "bookview/page/BookPageHost.h"
#include "bookview/page/DiscardedWidgets.h"
#include "bookview/tree/dropIndicator.h"
#include "core/style/Style.h"
#include "widgets/layout/LayoutWalk.h"
#include "widgets/layout/WrapLayout.h"
#include "widgets/style/WidgetStyler.h"
#include "widgets/text/AccessibleCaption.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The column of rows asks for its rows' height and for the width of the
// widest date or event view of the record only: its width is the view's, a
// row wider than that is squeezed instead of widening the pane, and only a
// view too narrow for a date scrolls sideways rather than cut it.
class RowColumnLayout : public QVBoxLayout
{
public:
    // The widest date, and the rows that keep their value beside the caption
    // at its text's width (a Number's), as they are measured now.
    QSize minimumSize() const override
    {
        // A value is measured once, when the layout first asks: styled by
        // then, it is measured as it shows.
        for (const QPointer<QWidget>& value : qAsConst(unmeasured))
            if (value)
                leastWidth
                    = qMax(leastWidth, qMax(value->minimumWidth(), value->minimumSizeHint().width()) + 2);
        unmeasured.clear();
        int width = leastWidth;
        for (const QPointer<QWidget>& row : keptWidth)
            if (row && !row->isHidden())
                width = qMax(width, row->minimumSizeHint().width());
        return QSize(width, QVBoxLayout::minimumSize().height());
    }
    // The widest date or event view measured, and those not measured yet.
    mutable int leastWidth = 0;
    mutable QList<QPointer<QWidget>> unmeasured;
    // The rows that keep their width, found without a look-up by name;
    // emptied with the rows.
    QList<QPointer<QWidget>> keptWidth;
};

const QString RowDelimiter = QStringLiteral("||:");
const QString CellDelimiter = QStringLiteral("||,");

QString rowName(const char* format, int type, int seq)
{
    return QString::fromLatin1(format).arg(type).arg(seq);
}

void setColorSheet(QWidget* frame, const QString& color)
{
    frame->setStyleSheet(
        color.isEmpty() ? QString() : QStringLiteral("QFrame {background-color: %1; }").arg(color));
}

// Gives a field object of the detail answer the text of one tagged cell.
void applyCell(omField* f, QChar tag, const QString& text, int* seq)
{
    switch (tag.unicode()) {
    case '0':
        *seq = text.toInt();
        return;
    case '1':
        f->header = text;
        return;
    case '2':
        f->value = text;
        return;
    case '3':
        f->color = text;
        return;
    default:
        break;
    }
    if (f->type == Enums::FT_Number) {
        if (tag == QLatin1Char('a'))
            static_cast<omNumberField*>(f)->result = text.toInt();
        return;
    }
    if (f->type != Enums::FT_Event)
        return;
    auto* ev = static_cast<omEventField*>(f);
    switch (tag.unicode()) {
    case 'a':
        ev->date = text;
        break;
    case 'b': {
        const QTime t = QTime::fromString(text, QStringLiteral("HHmm"));
        if (t.isValid())
            ev->time = t.toString(QStringLiteral("HH:mm"));
        break;
    }
    case 'c':
        ev->state = text.toInt();
        break;
    case 'd':
        ev->repeat = text.toInt();
        break;
    case 'e':
        ev->remindIn = text.toInt();
        break;
    case 'f':
        ev->remindInUnit = text.toInt();
        break;
    case 'g':
        ev->actual = text.toInt();
        break;
    case 'i':
        ev->actualUnit = text.toInt();
        break;
    default:
        break;
    }
}
} // namespace

smartFrame::smartFrame(formBook* book_, BookPageHost* window, const QString& name)
    : QFrame(nullptr)
    , bookName(name)
    , book(book_)
    , mainWindow(window)
{
    setObjectName(QStringLiteral("smartFrame"));
    setAcceptDrops(true);
    setMouseTracking(true);
    // Rows are added at the bottom: growing, the pane repaints only what is new.
    setAttribute(Qt::WA_StaticContents);

    mainLayout = new RowColumnLayout;
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    // Never squeezed below its rows: a chunk of new rows grows the pane
    // first, and the rows are placed once, at their heights.
    mainLayout->setSizeConstraint(QLayout::SetMinimumSize);
    setLayout(mainLayout);
    inSight = new RowsInSight(this);

    createKeyFieldCtrl();
    rowMenu = new FieldRowMenu(this);
    connect(rowMenu, &FieldRowMenu::PropertiesChosen, this, &smartFrame::openFieldProperties);
    connect(rowMenu, &FieldRowMenu::DeleteChosen, this, &smartFrame::deleteFieldClicked);
    applyPaneSheet();

    rowTimer = new QTimer(this);
    rowTimer->setSingleShot(true);
    rowTimer->setInterval(0);
    connect(rowTimer, &QTimer::timeout, this, &smartFrame::buildRowChunk);

    discarded = new DiscardedWidgets(this);
    views = new FieldViews(book, mainWindow, bookName, this, keyEdit);
    connect(views, &FieldViews::GotoRecord, this, &smartFrame::GotoRecord);
}

// The sheets of every kind of widget the rows hold, set once on the pane:
// the rows take them from there, without a sheet of their own.
void smartFrame::applyPaneSheet()
{
    const int theme = WidgetStyler::ThemeOf(mainWindow);
    if (theme == paneTheme)
        return;
    paneTheme = theme;
    // For the plain text edits of the Event views; the Text views, browsers,
    // keep to their own rules.
    const QString textEdit
        = Style::TextEdit(theme, false)
              .replace(QRegularExpression(QStringLiteral("\\bQTextEdit\\b")), QStringLiteral(".QTextEdit"));
    setStyleSheet(QStringList {Style::Label(theme), Style::LineEdit(theme, QString()),
        Style::PushButton(theme, QStringLiteral("obj_Goto")), Style::ComboBox(theme, false), textEdit,
        Style::TextBrowser(theme)}
                      .join(QLatin1Char(' ')));
}

smartFrame::~smartFrame()
{
    qDeleteAll(recordFields);
    recordFields.clear();
}

void smartFrame::createKeyFieldCtrl()
{
    keyFrame = new QFrame(this);
    keyFrame->setObjectName(rowName("QFrame__%1__%2", Enums::FT_String, 0));
    // The title goes under its caption when the row cannot hold both.
    auto* layout = new WrapLayout;
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    keyFrame->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(keyFrame, &QWidget::customContextMenuRequested, this, &smartFrame::fieldContextMenu);

    keyLabel = new QLabel(keyFrame);
    keyLabel->setObjectName(rowName("labelKey__%1__%2", Enums::FT_String, 0));
    keyLabel->setTextFormat(Qt::PlainText);
    keyLabel->setFixedWidth(0);
    keyLabel->installEventFilter(this);
    layout->addWidget(keyLabel);

    keyEdit = new QLineEdit(keyFrame);
    keyEdit->setObjectName(rowName("editKey__%1__%2", Enums::FT_String, 0));
    keyEdit->setReadOnly(true);
    keyEdit->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(keyEdit);
    // Beside its caption only where the view shows it there whole.
    layout->setShareWidth(keyEdit, [this] { return keyEdit->minimumWidth() + inSight->outOfSight(); });
    keyFrame->setLayout(layout);
    inSight->add(keyFrame, [this] { return keyEdit->minimumWidth() + 2; });

    fieldControls.insert(0, keyEdit);
    fieldLabels.insert(0, keyLabel);
    rowAnchors = {keyEdit};
    fieldTypes = {Enums::FT_String};

    mainLayout->addWidget(keyFrame);
    keyDropIndicator = new dropIndicator(nullptr);
    dropIndicators = {keyDropIndicator};
    mainLayout->addWidget(keyDropIndicator);
    mainLayout->addStretch(1);
    keyFrame->hide();
}

// ------------------------------------------------------------ key row

// The title's least width follows its text; the pane keeps it.
void smartFrame::keepKeyWidth()
{
    if (!views)
        return;
    views->KeepTextWidth(keyEdit);
    static_cast<RowColumnLayout*>(mainLayout)->unmeasured.append(keyEdit);
    inSight->fit();
}

void smartFrame::SetRecData(
    int recId_, const QString& keyValue_, const QString& header, const QString& color, bool display)
{
    recId = recId_;
    keyValue = keyValue_;
    keyHeader = header;
    keyColor = color;
    if (display)
        displayRecData();
}

void smartFrame::displayRecData()
{
    if (recId == -1) {
        keyFrame->hide();
        return;
    }
    keyFrame->show();
    keyLabel->setText(keyHeader);
    AccessibleCaption::Name(keyEdit, AccessibleCaption::SpokenTitle(keyHeader));
    updateLabelWidthes();
    keyEdit->setText(keyValue);
    keyEdit->setCursorPosition(0);
    keepKeyWidth();
    setColorSheet(keyFrame, keyColor);
    const int margin = keyColor.isEmpty() ? 0 : 1;
    keyFrame->layout()->setContentsMargins(margin, margin, margin, margin);
}

bool smartFrame::UpdateKeyValue(const QString& text)
{
    omField* key = recordFields.value(0);
    if (!key)
        return false;
    keyValue = text;
    key->value = text;
    keyEdit->setText(text);
    keyEdit->setCursorPosition(0);
    keepKeyWidth();
    return true;
}

bool smartFrame::UpdateKeyFieldProp(const QHash<QString, QString>& props)
{
    omField* key = recordFields.value(0);
    if (!key)
        return false;
    if (props.contains(QStringLiteral("name")))
        key->header = props.value(QStringLiteral("name"));
    if (props.contains(QStringLiteral("color")))
        key->color = props.value(QStringLiteral("color"));
    return true;
}

// ------------------------------------------------------------ building

void smartFrame::CreateDetail(const QString& answer)
{
    // Another record starts at its top; the same one again stays where it
    // is. Taken first: hiding the pane may move the focus, and the view.
    QScrollArea* area = scrollArea();
    const bool sameRecord = recId == rowsRecId && recId != -1;
    const int top = area && sameRecord ? area->verticalScrollBar()->value() : 0;
    // Built out of sight: the rows show, lay out and paint once, together.
    const bool shown = isVisible();
    // Measured while they show: hidden, the rows tell nothing.
    noteRowHeights();
    if (shown)
        hide();
    buildDetail(answer, shown ? top : -1);
    if (shown)
        show();
    if (!pendingSeqs.isEmpty())
        reserveWaitingRows();
    if (area)
        area->verticalScrollBar()->setValue(top);
}

// With `top` not -1, the rows down to the lower edge of the visible part,
// scrolled to `top`, are built now and the others later.
void smartFrame::buildDetail(const QString& answer, int top)
{
    ClearDetail(false);
    applyPaneSheet();
    // The window's fonts reach the pane once it is placed in the page.
    if (window() != this)
        views->MeasureDateTimeWidth();
    static_cast<RowColumnLayout*>(mainLayout)->leastWidth = 0;
    static_cast<RowColumnLayout*>(mainLayout)->unmeasured.clear();
    detailText = answer;
    ++detailsBuilt;
    rowsRecId = recId;
    displayRecData();

    auto* key = new omStringField(keyHeader, keyValue);
    key->color = keyColor;
    recordFields.insert(0, key);

    if (answer.isEmpty()) {
        mainLayout->addStretch(1);
        return;
    }

    bool hasText = false;
    for (const QString& row : answer.split(RowDelimiter, Qt::SkipEmptyParts)) {
        QStringList cells = row.split(CellDelimiter, Qt::SkipEmptyParts);
        if (cells.size() < 3)
            continue;
        const int type = cells.takeFirst().toInt();
        if (type == Enums::FT_Text)
            hasText = true;
        omField* f = omField::createField(Enums::FieldType(type));
        if (!f)
            continue;
        int seq = -1;
        for (const QString& cell : qAsConst(cells)) {
            const QChar tag = cell.at(0);
            if (tag.unicode() > 0xFF)
                continue;
            applyCell(f, tag, cell.mid(1), &seq);
        }
        delete recordFields.value(seq, nullptr);
        recordFields.insert(seq, f);
    }

    for (auto it = recordFields.cbegin(); it != recordFields.cend(); ++it) {
        if (it.key() == 0) {
            keyLabel->setText(it.value()->header);
        } else
            pendingSeqs.append(it.key());
    }
    // The captions of rows built later take the width of all of them.
    updateLabelWidthes();
    // Rows go in before the stretch, which ends the layout from the start.
    if (!hasText)
        mainLayout->addStretch(1);
    buildRows(top < 0 ? pendingSeqs.size() : rowsToFill(top));
    if (!pendingSeqs.isEmpty())
        rowTimer->start();
}

// The estimated height of the rows still waiting, each counted as in
// rowsToFill, is kept by a spacer below the rows shown: the pane's extent,
// and the view's scroll bar with it, stays put while they come in, and the
// rows in sight keep the heights they end with.
void smartFrame::reserveWaitingRows()
{
    const int line = keyEdit->sizeHint().height() + 2;
    int height = rowsHeight();
    for (int seq : qAsConst(pendingSeqs))
        height += qMax(line, leastRowHeights.value(recordFields.value(seq)->type));
    reservedHeight = height;
    waitingRoom = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    mainLayout->addItem(waitingRoom);
    fitWaitingRoom();
}

// The spacer takes what the rows built so far leave of the reserved height;
// gone once every row is in.
void smartFrame::fitWaitingRoom()
{
    if (!waitingRoom)
        return;
    const int index = mainLayout->indexOf(waitingRoom);
    if (pendingSeqs.isEmpty()) {
        delete mainLayout->takeAt(index);
        waitingRoom = nullptr;
        return;
    }
    const int rows = rowsHeight() - waitingRoom->sizeHint().height();
    const int room = qMax(0, reservedHeight - rows);
    if (room != waitingRoom->sizeHint().height()) {
        waitingRoom->changeSize(0, room, QSizePolicy::Minimum, QSizePolicy::Fixed);
        mainLayout->invalidate();
    }
}

QScrollArea* smartFrame::scrollArea() const
{
    QWidget* viewport = parentWidget();
    auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
    return area && area->widget() == this ? area : nullptr;
}

// The number of waiting rows that fill the pane down to the lower edge of
// the visible part, scrolled to `top`, each counted at the least height seen
// of its type (at least a line), so that the count errs on the side of more
// rows. Out of a scroll area, every row.
int smartFrame::rowsToFill(int top) const
{
    QScrollArea* area = scrollArea();
    if (!area)
        return pendingSeqs.size();
    const int bottom = top + area->viewport()->height();
    const int line = keyEdit->sizeHint().height() + 2;
    int filled = keyFrame->sizeHint().height();
    int count = 0;
    while (count < pendingSeqs.size() && filled < bottom) {
        const int type = recordFields.value(pendingSeqs.at(count))->type;
        filled += qMax(line, leastRowHeights.value(type));
        ++count;
    }
    return count;
}

// Builds the next `count` waiting rows, each before the trailing stretch;
// with `spent`, no more once it passes a chunk's time.
void smartFrame::buildRows(int count, const QElapsedTimer* spent)
{
    const bool shown = isVisible();
    const int chunkMs = DetailPaneTimings::Get().rowChunk;
    // Each row shown in a shown pane would lay out all rows before it; the
    // layout waits until the last one is in.
    if (shown)
        mainLayout->setEnabled(false);
    for (int n = 0; n < count && !pendingSeqs.isEmpty() && (!spent || n == 0 || spent->elapsed() < chunkMs);
         ++n) {
        const int seq = pendingSeqs.takeFirst();
        omField* f = recordFields.value(seq);
        QFrame* frame = createFrameCtrl(f, seq);
        rowAnchors.append(frame);
        fieldTypes.append(Enums::FieldType(f->type));
        const int at = rowsEnd();
        mainLayout->insertWidget(at, frame);
        auto* indicator = new dropIndicator(nullptr);
        mainLayout->insertWidget(at + 1, indicator);
        dropIndicators.append(indicator);
        // A row added to the shown pane would show only at the next turn.
        // It shows below the rows, at their width, until the layout places
        // it: nothing in sight is repainted, and its views are laid out at
        // their width once.
        if (shown) {
            frame->setGeometry(0, height(), width(), frame->height());
            frame->show();
        }
    }
    fitWaitingRoom();
    inSight->fit();
    if (shown) {
        mainLayout->setEnabled(true);
        mainLayout->activate();
    }
}

void smartFrame::buildRowChunk()
{
    QElapsedTimer spent;
    spent.start();
    buildRows(pendingSeqs.size(), &spent);
    if (!pendingSeqs.isEmpty())
        rowTimer->start();
}

void smartFrame::finishRows()
{
    rowTimer->stop();
    if (pendingSeqs.isEmpty())
        return;
    buildRows(pendingSeqs.size());
    // Places the new rows now: the drop zones are taken from them.
    if (QScrollArea* area = scrollArea()) {
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(area, &request);
    }
    mainLayout->activate();
}

QFrame* smartFrame::createFrameCtrl(omField* f, int seq)
{
    const int type = f->type;
    auto* frame = new QFrame(this);
    frame->setObjectName(rowName("QFrame__%1__%2", type, seq));
    if (!f->color.isEmpty())
        setColorSheet(frame, f->color);
    // A value with a least width goes under its caption when the row
    // cannot hold both side by side; so does a line of text the row would cut.
    const bool wraps = FieldViews::WrapsUnderCaption(type);
    const bool movesWhenCut = FieldViews::MovesUnderCaptionWhenCut(type);
    QHBoxLayout* line = wraps || movesWhenCut ? nullptr : new QHBoxLayout;
    QLayout* layout = line ? static_cast<QLayout*>(line) : new WrapLayout;
    layout->setSpacing(0);
    layout->setContentsMargins(1, 1, 1, 1);

    auto* caption = new QLabel(f->header, frame);
    caption->setObjectName(rowName("QLabel__%1__%2", type, seq));
    caption->setTextFormat(Qt::PlainText);
    caption->setFixedWidth(labelWidth);
    caption->installEventFilter(this);
    layout->addWidget(caption);

    // Built in its row: moving a widget to another parent restyles it.
    QWidget* control = views->Create(f, seq, frame, rowsRecId);
    AccessibleCaption::Name(control, AccessibleCaption::Spoken(f->header, type));
    fieldControls.insert(seq, control);
    fieldLabels.insert(seq, caption);
    frame->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(frame, &QWidget::customContextMenuRequested, this, &smartFrame::fieldContextMenu);
    if (control && line) {
        line->addWidget(control, 1);
    } else if (control && movesWhenCut) {
        layout->addWidget(control);
        // Beside its caption only where the view shows it there whole.
        const std::function<int()> room = views->LineRoom(control);
        static_cast<WrapLayout*>(layout)->setShareWidth(
            control, [room, this] { return room() + inSight->outOfSight(); });
        inSight->add(frame, [room] { return room() + 2; });
    } else if (control) {
        layout->addWidget(control);
        static_cast<RowColumnLayout*>(mainLayout)->unmeasured.append(control);
    }
    // A row's colour reaches the views inside it before the pane's sheet
    // does: the widgets its rule names (those of the frame kind: captions,
    // labels, text views) keep sheets of their own. The others take the
    // pane's sheet as in any row, without a sheet to restyle them again.
    if (!f->color.isEmpty()) {
        WidgetStyler styler = WidgetStyler::ForHost(mainWindow);
        LayoutWalk::forEachLayoutWidget(layout, [&styler](QWidget* widget) {
            if (widget->inherits("QFrame") && widget->metaObject() != &QFrame::staticMetaObject)
                styler.applyWidgetStyleSheet(widget);
            return true;
        });
    }
    if (type == Enums::FT_Number) {
        line->addStretch(1);
        static_cast<RowColumnLayout*>(mainLayout)->keptWidth.append(frame);
    }
    frame->setLayout(layout);
    return frame;
}

void smartFrame::updateLabelWidthes()
{
    QString longest;
    for (QLabel* label : qAsConst(fieldLabels))
        if (label->text().size() > longest.size())
            longest = label->text();
    // Rows not built yet have their captions in their field objects.
    for (int seq : qAsConst(pendingSeqs))
        if (recordFields.value(seq)->header.size() > longest.size())
            longest = recordFields.value(seq)->header;
    labelWidth = 0;
    if (!longest.isEmpty()) {
        // Measured in the pane, styled as the captions are, so that the
        // fonts the window gives its labels count.
        // As plain text, as the captions show: markup is neither drawn nor
        // allowed to load what it names.
        QLabel probe(this);
        probe.setTextFormat(Qt::PlainText);
        probe.setText(longest + QStringLiteral(".."));
        probe.hide();
        probe.setStyleSheet(Style::Label(WidgetStyler::ThemeOf(mainWindow)));
        probe.adjustSize();
        labelWidth = probe.width();
    }
    for (QLabel* label : qAsConst(fieldLabels))
        label->setFixedWidth(labelWidth);
}

// ------------------------------------------------------------ clearing

// The heights the rows of each type take, before they go.
void smartFrame::noteRowHeights()
{
    if (!isVisible())
        return;
    for (int i = 1; i < rowAnchors.size() && i < fieldTypes.size(); ++i) {
        QWidget* row = rowAnchors.at(i);
        // What the row takes in a long record, not the room a short one gave it.
        const int h = qMin(row->height(), rowHeight(row));
        if (h <= 0 || !row->isVisible() || !row->testAttribute(Qt::WA_Resized))
            continue;
        const int type = fieldTypes.at(i);
        if (!leastRowHeights.contains(type) || h < leastRowHeights.value(type))
            leastRowHeights.insert(type, h);
    }
}

void smartFrame::ClearDetail(bool addStretch)
{
    rowTimer->stop();
    pendingSeqs.clear();
    waitingRoom = nullptr;
    views->ForgetLinks();
    noteRowHeights();
    keyEdit->clear();
    keyFrame->hide();
    detailText.clear();
    qDeleteAll(recordFields);
    recordFields.clear();
    fieldControls = {{0, keyEdit}};
    fieldLabels = {{0, keyLabel}};
    while (fieldTypes.size() > 1)
        fieldTypes.removeLast();
    rowMenu->Forget();
    hoveredDrop = nullptr;
    static_cast<RowColumnLayout*>(mainLayout)->keptWidth.clear();

    for (int i = mainLayout->count() - 1; i >= 0; --i) {
        QLayoutItem* item = mainLayout->itemAt(i);
        QWidget* widget = item->widget();
        if (widget == keyFrame || widget == keyDropIndicator)
            continue;
        mainLayout->takeAt(i);
        if (!widget) {
            delete item;
            continue;
        }
        if (auto* indicator = qobject_cast<dropIndicator*>(widget))
            dropIndicators.removeOne(indicator);
        else
            rowAnchors.removeOne(widget);
        delete item;
        // Inside their own event maybe (a menu, a click).
        discarded->Discard(widget);
    }
    if (addStretch)
        mainLayout->addStretch(1);
}

// The height the view gives the rows: their least height, or, with rows of
// a height for their width, their height at the pane's width, as the scroll
// area sizes the pane.
int smartFrame::rowsHeight() const
{
    const int least = mainLayout->minimumSize().height();
    return mainLayout->hasHeightForWidth() ? qMax(least, mainLayout->totalHeightForWidth(width())) : least;
}

// What `row` takes of that height.
int smartFrame::rowHeight(const QWidget* row) const
{
    if (!mainLayout->hasHeightForWidth())
        return row->minimumSizeHint().height();
    return row->hasHeightForWidth() ? row->heightForWidth(row->width()) : row->sizeHint().height();
}

// The index after the last row: before the stretch and the waiting room.
int smartFrame::rowsEnd() const
{
    int at = mainLayout->count();
    while (at > 0 && !mainLayout->itemAt(at - 1)->widget())
        --at;
    return at;
}

bool smartFrame::layoutEndsWithStretch() const
{
    const int n = mainLayout->count();
    return n > 0 && !mainLayout->itemAt(n - 1)->widget();
}
