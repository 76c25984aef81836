#pragma once

#include "core/book/Enums.h"

// The one table of a book's requests, the codes 4 to 23 of `Enums::RCode`:
// the form each payload must have, what the request does while no book is
// open, and the part of the book page that takes its answer. The request
// engine executes only these codes, the window hands only their answers to
// the book page, and the page hands each answer to the entry of the part
// its row names. A new request taken by an existing part takes its code in
// `Enums::RCode`, its row here, its handler in the engine's table
// (engine/requests/Revo.cpp) with its body, the case of its code in that
// part's HandleAnswer, and a test.
namespace RequestCodes {

// The form a payload must have; a request of another form is dropped.
enum class Payload {
    Any,
    ThreeArgs, // at least three arguments split at "||;"
    RecordId, // the trimmed text before the first NUL is a decimal integer
};

// What a request does while no book database is open.
enum class NoBook {
    AnswerFailure, // answers "status" 1 with an "error"
    Ignore, // no answer
};

// The part of the book page that takes the answer: each has one entry that
// takes (code, answer) (formBook::takerEntry).
enum class Taker {
    Page, // the page itself, for several of its parts
    // The others are the parts of their names; the bookmarks' entry is the
    // page's, as its answer changes the page's button by what the tree holds.
    Tree,
    Detail,
    Search,
    Bookmarks,
    Editor,
    Files,
};

struct Row
{
    Enums::RCode code;
    Payload payload;
    NoBook noBook;
    Taker taker;
};

// In code order.
inline constexpr Row Rows[] = {
    {Enums::RC_LoadTree, Payload::Any, NoBook::Ignore, Taker::Page},
    {Enums::RC_AddRecord, Payload::Any, NoBook::AnswerFailure, Taker::Tree},
    {Enums::RC_HideRestoreRecord, Payload::Any, NoBook::Ignore, Taker::Tree},
    {Enums::RC_DelRecord, Payload::Any, NoBook::Ignore, Taker::Page},
    {Enums::RC_MoveRecord, Payload::ThreeArgs, NoBook::AnswerFailure, Taker::Tree},
    {Enums::RC_EditRecord, Payload::Any, NoBook::AnswerFailure, Taker::Editor},
    {Enums::RC_ApplyFilter, Payload::Any, NoBook::AnswerFailure, Taker::Search},
    {Enums::RC_LoadDetail, Payload::RecordId, NoBook::Ignore, Taker::Detail},
    {Enums::RC_AddField, Payload::Any, NoBook::AnswerFailure, Taker::Detail},
    {Enums::RC_DelField, Payload::ThreeArgs, NoBook::Ignore, Taker::Detail},
    {Enums::RC_SetFieldProp, Payload::Any, NoBook::AnswerFailure, Taker::Page},
    {Enums::RC_GetTagsList, Payload::Any, NoBook::AnswerFailure, Taker::Search},
    {Enums::RC_SetBookmark, Payload::Any, NoBook::AnswerFailure, Taker::Bookmarks},
    {Enums::RC_GetRecordFilesInfo, Payload::Any, NoBook::AnswerFailure, Taker::Files},
    {Enums::RC_GetRecordThumbnail, Payload::Any, NoBook::AnswerFailure, Taker::Files},
    {Enums::RC_AddFilesToEncryptedDb, Payload::Any, NoBook::AnswerFailure, Taker::Files},
    {Enums::RC_OpenEncryptedFile, Payload::Any, NoBook::AnswerFailure, Taker::Files},
    {Enums::RC_UpdateFileInEncryptedDb, Payload::Any, NoBook::AnswerFailure, Taker::Files},
    {Enums::RC_DeleteFileInEncryptedDb, Payload::Any, NoBook::AnswerFailure, Taker::Files},
};

// The row of a book request's code; null for any other code.
constexpr const Row* find(int code)
{
    for (const Row& row : Rows)
        if (int(row.code) == code)
            return &row;
    return nullptr;
}

// True when the code is a book request whose answer that part takes.
constexpr bool takenBy(int code, Taker taker)
{
    const Row* row = find(code);
    return row && row->taker == taker;
}

} // namespace RequestCodes
