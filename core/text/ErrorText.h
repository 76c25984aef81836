#pragma once

#include <QString>

// The error form of a one-step function: it returns false (or an invalid
// value) and fills the caller's `QString* error`, which may be null when the
// caller does not want the text.
namespace ErrorText {

inline void set(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace ErrorText
