/*
 * Keeps the id of the record shown, -1 for none, and a file count that starts again from zero when
 * files are to be listed or the box is cleared.
 */
#include "fieldeditors/ctrlFilebox.h"

ctrlFilebox::ctrlFilebox(QWidget* parent, AppHost* window, const QString& name, bool protected_)
    : QWidget(parent)
    , mainWindow(window)
    , bookName(name)
    , protectedBook(protected_)
{
    setObjectName(QStringLiteral("ctrlFilebox"));
}

// Leaves the file count as it is.
void ctrlFilebox::DisplayRecId(int id)
{
    recId = id;
}

void ctrlFilebox::DisplayRecordFiles(int id)
{
    recId = id;
    filesCount = 0;
}

void ctrlFilebox::Clear()
{
    recId = -1;
    filesCount = 0;
}

void ctrlFilebox::Close()
{
    Clear();
}

void ctrlFilebox::HandleAnswer(Enums::RCode /*code*/, const QString& /*answer*/) { }
