#pragma once

#include <QString>

class QWidget;

// Asks a question titled "Confirmation" with the buttons "Yes" and "No"
// (translated), "No" the default; true for "Yes".
bool ConfirmYesNo(QWidget* parent, const QString& text);
