#pragma once

#include <QString>

// The critical message box of an error that a lower layer reports (the hook
// of DB::MessageError in the application).
class ErrorBox
{
public:
    ErrorBox() = delete;

    // Critical box with the title "Error" (translated), the text and one OK
    // button, without parent; returns when it is closed. Where no box can be
    // shown (no GUI application, or not its thread) the text is logged.
    static void Show(const QString& text);
};
