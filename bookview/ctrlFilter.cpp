/*
 * Stores what it is handed, each call replacing the value before it; the answers are not parsed
 * here, and UpdateKeyValue and UpdateButtons leave their arguments unused.
 */
#include "bookview/ctrlFilter.h"

ctrlFilter::ctrlFilter(QWidget* parent, AppHost* window)
    : QWidget(parent)
    , mainWindow(window)
{
    setObjectName(QStringLiteral("ctrlFilter"));
}

void ctrlFilter::CreateFilter(const QStringList& types)
{
    fieldTypes = types;
}

void ctrlFilter::HandleFilterResponse(const QString& answer)
{
    lastAnswer = answer;
}

void ctrlFilter::TagsListReady(const QString& answer)
{
    lastTags = answer;
}

void ctrlFilter::UpdateKeyValue(const QString& /*text*/) { }

void ctrlFilter::UpdateButtons(Qt::ToolButtonStyle /*style*/, QSize /*iconSize*/) { }
