#pragma once

#include "core/book/Enums.h"

class QWidget;
class omField;

// How the detail pane makes the read-only view of a field's value, one
// function per kind; the book page's field views implement it.
class ValueViewMaker
{
public:
    virtual ~ValueViewMaker() = default;
    // Each makes the view of `f` inside `row`; `recId` names the folder of
    // a Text view's pictures.
    virtual QWidget* stringView(omField* f, int seq, QWidget* row, int recId) = 0;
    virtual QWidget* textView(omField* f, int seq, QWidget* row, int recId) = 0;
    virtual QWidget* numberView(omField* f, int seq, QWidget* row, int recId) = 0;
    virtual QWidget* dateTimeView(omField* f, int seq, QWidget* row, int recId) = 0;
    virtual QWidget* linkView(omField* f, int seq, QWidget* row, int recId) = 0;
    virtual QWidget* tagsView(omField* f, int seq, QWidget* row, int recId) = 0;
    virtual QWidget* eventView(omField* f, int seq, QWidget* row, int recId) = 0;
};

// How the record editor makes the input of a field, one function per kind
// of input; the record editor implements it. `focusSeq`, `selStart` and
// `selEnd` carry the selection the editor opens with.
class FieldInputMaker
{
public:
    virtual ~FieldInputMaker() = default;
    // A line of text: the title, String, Link, Tags.
    virtual QWidget* lineInput(omField* f, int seq, int focusSeq, int selStart, int selEnd) = 0;
    virtual QWidget* textInput(omField* f, int seq, int focusSeq, int selStart, int selEnd) = 0;
    virtual QWidget* numberInput(omField* f, int seq, int focusSeq, int selStart, int selEnd) = 0;
    virtual QWidget* dateTimeInput(omField* f, int seq, int focusSeq, int selStart, int selEnd) = 0;
    virtual QWidget* eventInput(omField* f, int seq, int focusSeq, int selStart, int selEnd) = 0;
};

// The classes of one field kind, in one row: its field object (new, and a
// copy of the same kind), the detail pane's value view and the record
// editor's input. What else every layer knows of a kind is its FieldKinds
// row (core).
struct FieldMakers
{
    using ViewMaker = QWidget* (ValueViewMaker::*)(omField*, int, QWidget*, int);
    using InputMaker = QWidget* (FieldInputMaker::*)(omField*, int, int, int, int);

    Enums::FieldType type;
    omField* (*make)();
    omField* (*copy)(const omField* source);
    ViewMaker view;
    InputMaker input;

    // The row of a type; null for File and for a number that is no kind.
    static const FieldMakers* of(int type);
};
