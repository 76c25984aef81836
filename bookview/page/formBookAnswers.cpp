// The book page's answers: the dispatch by code and one handler per code.
#include "bookview/page/formBook.h"

#include "bookview/bookmarks/ctrlBookmarks.h"
#include "bookview/detail/smartFrame.h"
#include "bookview/page/BookPageHost.h"
#include "bookview/search/ctrlFilter.h"
#include "bookview/tree/smartTree.h"
#include "bookview/tree/treeAnswer.h"
#include "core/book/RequestCodes.h"
#include "fieldeditors/editor/RecordEditing.h"
#include "fieldeditors/files/ctrlFilebox.h"
#include "storage/book/BookOpener.h"
#include "ui_formBook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cstring>

namespace {
QJsonObject jsonObject(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// True when the tree shows the record: it and all its ancestors were loaded
// (a record under a hidden parent that was left out has no item).
bool treeHolds(const smartTree* tree, int recId)
{
    QSet<int> seen;
    while (recId != 0 && !seen.contains(recId)) {
        seen.insert(recId);
        const treeRecord r = tree->GetTreeRecord(recId);
        if (r.recId == -1)
            return false;
        recId = r.parId;
    }
    return recId == 0;
}

// True when the record or one of its ancestors is among `ids`.
bool underAny(const smartTree* tree, int recId, const QSet<int>& ids)
{
    QSet<int> seen;
    while (recId > 0 && !seen.contains(recId)) {
        if (ids.contains(recId))
            return true;
        seen.insert(recId);
        recId = tree->GetTreeRecord(recId).parId;
    }
    return false;
}

// The bookmarked ids whose records the tree shows, each once, newest first.
QStringList heldBookmarks(const smartTree* tree, const QStringList& ids)
{
    QStringList held;
    for (const QString& id : ids)
        if (!held.contains(id) && treeHolds(tree, id.toInt()))
            held << id;
    return held;
}
} // namespace

// Each part of the page that takes answers has one entry, which takes every
// code whose row in the table of request codes names that part.
formBook::AnswerHandler formBook::takerEntry(RequestCodes::Taker taker)
{
    using T = RequestCodes::Taker;
    switch (taker) {
    case T::Page:
        return &formBook::takePageAnswer;
    case T::Tree:
        return &formBook::takeTreeAnswer;
    case T::Detail:
        return &formBook::takeDetailAnswer;
    case T::Search:
        return &formBook::takeSearchAnswer;
    case T::Bookmarks:
        return &formBook::takeBookmarksAnswer;
    case T::Editor:
        return &formBook::takeEditorAnswer;
    case T::Files:
        return &formBook::takeFilesAnswer;
    }
    return nullptr;
}

bool formBook::HandlesAnswer(Enums::RCode code)
{
    const RequestCodes::Row* row = RequestCodes::find(int(code));
    return row && takerEntry(row->taker);
}

void formBook::HandleAnswer(Enums::RCode code, const QByteArray& data)
{
    mainWindow->HideProgress();
    const RequestCodes::Row* row = RequestCodes::find(int(code));
    if (!row)
        return;
    const AnswerHandler take = takerEntry(row->taker);
    if (!take)
        return;
    // memchr, not indexOf: the tree answer runs to megabytes.
    const char* zero = static_cast<const char*>(memchr(data.constData(), 0, size_t(data.size())));
    (this->*take)({code, data, zero ? int(zero - data.constData()) : data.size()});
}

QByteArray formBook::Answer::head() const
{
    return textLength == data.size() ? data : data.left(textLength);
}

QString formBook::Answer::text() const
{
    return QString::fromUtf8(data.constData(), textLength);
}

// The answers of the page itself, for several of its parts at once.
void formBook::takePageAnswer(const Answer& answer)
{
    switch (answer.code) {
    case Enums::RC_LoadTree:
        handleLoadTreeAnswer(answer);
        break;
    case Enums::RC_DelRecord:
        handleDelAnswer(answer);
        break;
    case Enums::RC_SetFieldProp:
        handleFieldPropAnswer(answer);
        break;
    default:
        break;
    }
}

void formBook::takeTreeAnswer(const Answer& answer)
{
    recordTree->HandleAnswer(answer.code, answer.text());
}

// The detail's fields are taken only for the record asked (detailAnswerFits).
void formBook::takeDetailAnswer(const Answer& answer)
{
    if (answer.code == Enums::RC_LoadDetail && !detailAnswerFits())
        return;
    detailPane->HandleAnswer(answer.code, answer.text());
}

void formBook::takeSearchAnswer(const Answer& answer)
{
    searchPanel->HandleAnswer(answer.code, answer.text());
}

void formBook::takeEditorAnswer(const Answer& answer)
{
    recordEditing->HandleAnswer(answer.code, answer.data);
}

void formBook::takeFilesAnswer(const Answer& answer)
{
    fileBox->HandleAnswer(answer.code, answer.text());
}

// The detail answer does not name its record: it is for the record asked. One
// asked before the pane moved to another record, or before its fields changed
// again, is dropped and the record shown now (if any) asked for; one that the
// page did not ask for is taken for the record shown.
bool formBook::detailAnswerFits()
{
    const bool asked = detailAskedRecId != -1;
    const bool fits = !asked || (!detailAskedAgain && detailAskedRecId == detailPane->recId);
    detailAskedRecId = -1;
    if (fits)
        return true;
    if (detailPane->recId != -1 || detailAskedAgain)
        UpdateDetail();
    else
        detailUnfade();
    return false;
}

void formBook::detailBuilt()
{
    detailUnfade();
    loadedDetailRecId = detailPane->recId;
    fileBox->DisplayRecordFiles(loadedDetailRecId);
}

// The largest answer: read as it came, without a text copy first.
void formBook::handleLoadTreeAnswer(const Answer& received)
{
    const QByteArray text = received.head();
    const treeAnswer answer = treeAnswer::read(text);
    if (answer.hasNull)
        return;
    if (answer.failed) {
        // The book did not read: the tree shown stays as it was.
        logError(name, answer.error);
        mainWindow->msgBox(BookOpener::failureMessage(
                               answer.damaged ? BookOpener::Damaged : BookOpener::OtherError, answer.error),
            Enums::MT_Error);
        return;
    }
    const QStringList columnList = answer.columns.split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QStringList typeList = answer.filterTypes.split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QStringList bookmarkList = answer.bookmarks.split(QLatin1Char(','), Qt::SkipEmptyParts);

    const int rows = answer.treeUtf8.isNull()
        ? recordTree->CreateTreeFromText(columnList, answer.tree, currentRecId)
        : recordTree->CreateTreeFromUtf8(columnList, answer.treeUtf8, currentRecId);

    if (mainWindow->BookCount() < 2 && rows == 0)
        showTemplateHint();

    searchPanel->CreateFilter(typeList);
    if (text.isEmpty())
        detailPane->ClearDetail(true);
    const QStringList bookmarkIds = heldBookmarks(recordTree, bookmarkList);
    bookmarksList->SetBookmarks(bookmarkIds, recordTree->GetRecordKeys(bookmarkIds));
    if (openEditor)
        editRecordClicked(-1, -1, -1, -1);
}

void formBook::handleDelAnswer(const Answer& answer)
{
    const QJsonObject obj = QJsonDocument::fromJson(answer.data).object();
    if (obj.contains(QStringLiteral("error"))) {
        logError(name, obj.value(QStringLiteral("error")).toString());
        return;
    }
    if (obj.value(QStringLiteral("type")).toInt(0) != Enums::RC_DelRecord)
        return;
    QStringList ids;
    QSet<int> idSet;
    for (const QJsonValue& v : obj.value(QStringLiteral("recIds")).toArray()) {
        ids << v.toString();
        idSet.insert(v.toString().toInt());
    }
    for (const QString& id : qAsConst(ids))
        bookmarksList->DelBookmark(id.toInt(), false);
    // A delete answered late may be of records other than the one shown now.
    if (!underAny(recordTree, currentRecId, idSet)) {
        recordTree->UpdateAfterDel(ids);
        return;
    }
    detailPane->ClearDetail(true);
    fileBox->Clear();
    currentRecId = recordTree->GetSelectRecIdAfterDel(currentRecId);
    const int next = currentRecId;
    recordTree->UpdateAfterDel(ids);
    // Removing the item cleared the selection: the record shown above the
    // deleted one becomes the selected record.
    if (next != -1)
        recordTree->NavigateToItem(next);
}

void formBook::handleFieldPropAnswer(const Answer& answer)
{
    const QJsonObject obj = jsonObject(answer.text());
    if (obj.contains(QStringLiteral("error"))) {
        logError(mainWindow->CurrentBook(), obj.value(QStringLiteral("error")).toString());
        return;
    }
    // The change is of the record it named, which the pane may no longer show.
    const int recId = pendingProps.value(QStringLiteral("recId"), QString::number(currentRecId)).toInt();
    const bool shown = detailPane->recId == recId;
    if (pendingPropSeq != 0) {
        if (shown)
            UpdateDetail();
        if (pendingPropType == Enums::FT_Event)
            mainWindow->GatherEvents(name);
        return;
    }
    const bool inTree = recordTree->UpdateKeyFieldProp(recId, pendingProps);
    const bool inPane = shown && detailPane->UpdateKeyFieldProp(pendingProps);
    if (inTree && inPane) {
        const treeRecord r = recordTree->GetTreeRecord(recId);
        detailPane->SetRecData(recId, r.keyText, r.header, r.color, true);
    }
}

// The bookmarks' answer, taken by the page: it changes the list by what the
// tree holds and the page's button. Acts only on a bookmark the book did change.
void formBook::takeBookmarksAnswer(const Answer& answer)
{
    if (answer.code != Enums::RC_SetBookmark)
        return;
    const QJsonObject obj = jsonObject(answer.text());
    if (!obj.contains(QStringLiteral("recId")) || !obj.contains(QStringLiteral("set")))
        return;
    const int recId = obj.value(QStringLiteral("recId")).toInt();
    if (obj.value(QStringLiteral("status")).toInt(0) != 0) {
        logError(name, QStringLiteral("Bookmark of record %1 not changed").arg(recId));
    } else if (obj.value(QStringLiteral("set")).toBool()) {
        // Only records the tree holds are listed, each once.
        if (treeHolds(recordTree, recId) && !bookmarksList->bookmarkIds.contains(recId))
            bookmarksList->AddBookmark(recId, recordTree->GetTreeRecord(recId).keyText);
    } else {
        bookmarksList->DelBookmark(recId, ui->tabs_TreeFilter->currentIndex() == 2);
    }
    // The button shows what the book holds, also after a refused change.
    ui->btn_Bookmark->setChecked(bookmarksList->bookmarkIds.contains(currentRecId));
}
