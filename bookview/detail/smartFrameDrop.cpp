// Field types dropped on the detail pane, the rows' menu and double clicks.
#include "bookview/detail/FieldRowMenu.h"
#include "bookview/detail/smartFrame.h"
#include "bookview/page/Confirm.h"
#include "bookview/page/DragSeam.h"
#include "bookview/tree/dropIndicator.h"
#include "core/book/FieldKinds.h"
#include "core/text/Str2.h"
#include "core/text/Translator.h"
#include "core/time/Clock.h"
#include "storage/book/Logger.h"

#include <QDragEnterEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The event filter sees a double click before the text view does. The wait lets the view handle it
// first, so the word it selects is there when fieldDoubleClickedTimeout reads the cursor.
const int DoubleClickDelayMs = 10;

// Gives the exact class of the object. Unlike qobject_cast, a comparison with this name does not
// match a subclass that has its own Q_OBJECT.
QString className(const QObject* o)
{
    return QString::fromLatin1(o->metaObject()->className());
}

// "<prefix>__<type>__<seq>": the type and the sequence, false for another name.
bool splitRowName(const QString& name, int* type, int* seq)
{
    // "row__3__12" gives type 3 and sequence 12. A prefix that itself holds "__" makes more than
    // three parts and is refused, with both outputs left untouched. A part that is not a number
    // reads as 0.
    const QStringList parts = name.split(QStringLiteral("__"));
    if (parts.size() != 3)
        return false;
    *type = parts.at(1).toInt();
    *seq = parts.at(2).toInt();
    return true;
}
} // namespace

// ------------------------------------------------------------ drop zones

// In the pane's own coordinates, as the drag's: the pane scrolls.
void smartFrame::updateDropZones()
{
    // Kept in the order of rowAnchors, so that the row index RowAt returns also picks the
    // indicator in dropIndicators.
    QList<int> bottoms;
    for (QWidget* row : qAsConst(rowAnchors))
        bottoms.append(row->geometry().bottom());
    dropZones.Measure(bottoms, keyEdit->height(), layoutEndsWithStretch() ? rect().bottom() : -1);
}

void smartFrame::closeIndicators()
{
    for (dropIndicator* indicator : qAsConst(dropIndicators))
        indicator->Highlight(false, 0);
}

void smartFrame::dragEnterEvent(QDragEnterEvent* event)
{
    if (recId == -1) {
        event->ignore();
        return;
    }
    if (event->mimeData()->formats().contains(DragSeam::FieldToolboxFormat)) {
        // A field may go below any row, and the field types sent name all.
        finishRows();
        // Has to follow finishRows, because the zones are measured from rowAnchors; dragMoveEvent
        // only reads them.
        updateDropZones();
        event->accept();
    } else {
        event->ignore();
    }
}

void smartFrame::dragMoveEvent(QDragMoveEvent* event)
{
    closeIndicators();
    // Null stands for "over no row", and dropEvent refuses the drop on it. It is set anew on every
    // move.
    hoveredDrop = nullptr;
    const int rowHeight = dropZones.RowHeight();
    // Near the upper or lower edge of the visible part, the rows scroll.
    if (QScrollArea* area = scrollArea())
        area->ensureVisible(event->pos().x(), event->pos().y(), 0, rowHeight);
    const int row = dropZones.RowAt(event->pos(), width());
    if (row >= 0) {
        hoveredDrop = dropIndicators.value(row, nullptr);
        if (hoveredDrop)
            hoveredDrop->Highlight(true, rowHeight / 2);
    }
    // Accepted even between the zones; whether a drop there counts is decided in dropEvent.
    event->accept();
}

void smartFrame::dropEvent(QDropEvent* event)
{
    if (recId == -1) {
        event->ignore();
        return;
    }
    QObject* source = DragSeam::Source(event);
    if (!source || source->objectName() != QLatin1String("formBook")) {
        event->ignore();
        return;
    }
    closeIndicators();
    if (!hoveredDrop) {
        event->ignore();
        return;
    }
    const QByteArray raw = event->mimeData()->data(DragSeam::FieldToolboxFormat);
    // The type name ends at the first NUL; data without one is taken whole. It is lowered because
    // the comparison below is made in lower case.
    const int nul = raw.indexOf('\0');
    const QString typeText = QString::fromUtf8(raw.constData(), nul < 0 ? raw.size() : nul).toLower();

    // Indicator i lies directly below row i, so one index serves both lists, and the new row takes
    // index i + 1 in each.
    const int i = dropIndicators.indexOf(hoveredDrop);
    if (i < 0 || i >= rowAnchors.size()) {
        event->ignore();
        return;
    }
    const int p = i + 1;
    int anchorType = 0, prevSeq = 0;
    if (!splitRowName(rowAnchors.at(i)->objectName(), &anchorType, &prevSeq))
        return;

    // The toolbox sends the translated name of the type.
    int type = 0;
    // The match is on the translated name, so the sender must use the same language as Str2. The
    // first toolbox kind with that name wins; 0 means none matched.
    for (const FieldKind& kind : FieldKinds::all()) {
        if (kind.inToolbox && Str2::FieldType(kind.type).toLower() == typeText) {
            type = kind.type;
            break;
        }
    }
    if (type == 0)
        return;
    QString value;
    if (type == Enums::FT_Number)
        value = QStringLiteral("0");
    else if (type == Enums::FT_DateTime)
        value = Clock::Now().toString(QStringLiteral("yyyyMMdd HHmm"));

    // A provisional row until the reloaded detail replaces it.
    omField* f = omField::createField(Enums::FieldType(type));
    f->value = value;
    // The sequence -1 marks the row as provisional: the field is not entered in recordFields, and
    // the menu and double click handlers do nothing for -1. The field object is deleted right
    // after, so the row must not need it later.
    QFrame* frame = createFrameCtrl(f, -1);
    delete f;
    rowAnchors.insert(p, frame);
    fieldTypes.insert(p, Enums::FieldType(type));
    // takeAt hands the item to the caller, hence the delete. The stretch is the last item, so
    // removing it does not shift the positions used below.
    if (type == Enums::FT_Text && layoutEndsWithStretch())
        delete mainLayout->takeAt(mainLayout->count() - 1);
    // Rows take the even places of the layout and their indicators the odd ones. A drop below row
    // 0 gives p = 1: the row goes to place 2 and its indicator to place 3, and what followed moves
    // down by two.
    mainLayout->insertWidget(2 * p, frame);
    auto* indicator = new dropIndicator(nullptr);
    indicator->setObjectName(QStringLiteral("drop%1").arg(p));
    mainLayout->insertWidget(2 * p + 1, indicator);
    dropIndicators.insert(p, indicator);

    // Each type once, in the order of its first row, the new field's included: rows of types 1, 3
    // and 1 give "1,3".
    QStringList types;
    for (Enums::FieldType t : qAsConst(fieldTypes))
        if (!types.contains(QString::number(t)))
            types << QString::number(t);
    event->acceptProposedAction();
    emit NewField(recId, Enums::FieldType(type), prevSeq, types.join(QLatin1Char(',')), value);
}

void smartFrame::HandleAnswer(Enums::RCode code, const QString& answer)
{
    switch (code) {
    case Enums::RC_LoadDetail:
        CreateDetail(answer);
        // Sent when CreateDetail returns; rows may still be waiting for their chunk then, so a
        // listener that needs them all calls finishRows.
        emit DetailBuilt();
        break;
    case Enums::RC_AddField:
        HandleAddFieldAnswer(answer);
        // Goes out whether or not the answer holds an error, so it does not prove that a field was
        // added.
        emit FieldsChanged();
        break;
    case Enums::RC_DelField: {
        // The sequence of the deleted field; -1 when none was.
        bool ok = false;
        const int seq = answer.toInt(&ok);
        if (ok && seq != -1)
            emit FieldsChanged();
        break;
    }
    default:
        break;
    }
}

void smartFrame::HandleAddFieldAnswer(const QString& answer)
{
    // Text that is not a JSON object parses to an empty one, and nothing is logged.
    const QJsonObject obj = QJsonDocument::fromJson(answer.toUtf8()).object();
    if (obj.contains(QStringLiteral("error")))
        Logger::ProgramLog(bookName, obj.value(QStringLiteral("error")).toString());
}

// ------------------------------------------------------------ field menu

void smartFrame::fieldContextMenu(QPoint pos)
{
    if (recId == -1)
        return;
    // The row that sent the signal; sender() is only valid while the slot runs from a signal.
    auto* frame = qobject_cast<QWidget*>(sender());
    int type = 0, seq = 0;
    if (!frame || !splitRowName(frame->objectName(), &type, &seq))
        return;
    // Kept for openFieldProperties and deleteFieldClicked, which take no arguments and act on the
    // row last clicked.
    clickedType = type;
    clickedSeq = seq;
    QWidget* view = className(frame) == QLatin1String("QFrame") ? fieldControls.value(clickedSeq) : nullptr;
    rowMenu->Exec(frame, view, frame != keyFrame, frame->mapToGlobal(pos));
}

void smartFrame::openFieldProperties()
{
    // The record may have been rebuilt since the click, so the sequence is looked up again.
    if (clickedSeq == -1 || !recordFields.contains(clickedSeq))
        return;
    emit OpenFieldProp(recId, clickedSeq, recordFields.value(clickedSeq));
}

void smartFrame::deleteFieldClicked()
{
    // The contains check also guards the header read below, where a missing field would be a null
    // pointer.
    if (clickedSeq == -1 || clickedType == -1 || !recordFields.contains(clickedSeq))
        return;
    const QString header = recordFields.value(clickedSeq)->header;
    // The header is shown as rich text, so it is escaped; otherwise a "<" in it would be read as
    // markup.
    const QString text = Translator::T(QStringLiteral("Delete field"))
        + (header.isEmpty() ? QStringLiteral("?")
                            : QStringLiteral(" <b>%1</b>?").arg(header.toHtmlEscaped()));
    // The row can be destroyed while the question is open, if a new detail arrives. The QPointer
    // then turns null and the sheet is not restored on a dead widget.
    QPointer<QWidget> frame = rowMenu->Row();
    const QString sheet = frame ? frame->styleSheet() : QString();
    if (frame)
        frame->setStyleSheet(QStringLiteral("QFrame { border: 1px solid black; }"));
    const bool yes = ConfirmYesNo(this, text);
    if (frame)
        frame->setStyleSheet(sheet);
    if (yes)
        emit DeleteField(recId, Enums::FieldType(clickedType), clickedSeq);
}

// ------------------------------------------------------------ double clicks

bool smartFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonDblClick)
        return QFrame::eventFilter(watched, event);
    const QString cls = className(watched);
    const QString name = watched->objectName();
    if (cls == QLatin1String("QLabel")) {
        int type = 0, seq = 0;
        if (!splitRowName(name, &type, &seq))
            return QFrame::eventFilter(watched, event);
        clickedType = type;
        clickedSeq = seq;
        if (clickedSeq != -1 && recordFields.contains(clickedSeq))
            emit OpenFieldProp(recId, clickedSeq, recordFields.value(clickedSeq));
        // A double click on a row's label ends here, even when its sequence has no field.
        return true;
    }
    if (cls == QLatin1String("QWidget") && name.startsWith(QLatin1String("QTextBrowserViewPort"))
        && ctrlPressed) {
        // The sequence follows the last underscore: "QTextBrowserViewPort_7" gives 7. The event is
        // still passed on, so the view can make its selection.
        clickedSeq = name.mid(name.lastIndexOf(QLatin1Char('_')) + 1).toInt();
        QTimer::singleShot(DoubleClickDelayMs, this, &smartFrame::fieldDoubleClickedTimeout);
    }
    return QFrame::eventFilter(watched, event);
}

void smartFrame::fieldDoubleClickedTimeout()
{
    // Looked up by sequence after the delay, as the view may be gone by then. The class check is
    // what makes the static_cast below valid.
    QWidget* control = fieldControls.value(clickedSeq);
    if (!control || className(control) != QLatin1String("QTextBrowser"))
        return;
    const QTextCursor cursor = static_cast<QTextBrowser*>(control)->textCursor();
    // With nothing selected, both positions are the cursor's.
    emit FieldDblClicked(clickedSeq, cursor.selectionStart(), cursor.selectionEnd());
}

void smartFrame::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Control)
        ctrlPressed = true;
    // QWidget's own handler ignores the key, so it goes on to the parent widget after the flag is
    // set.
    QWidget::keyPressEvent(event);
}

void smartFrame::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Control)
        ctrlPressed = false;
    QWidget::keyReleaseEvent(event);
}
