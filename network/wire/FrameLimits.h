#pragma once

#include <QtGlobal>

// Bounds of every frame reader (served book, client thread, relay link).
// A length counts the bytes after the 4-byte length field.
namespace FrameLimits {

// Marker, packet number, both codes, key length and block length.
constexpr qint32 FixedPart = 14;
// A connection that has not logged in.
constexpr qint32 BeforeLogin = 64 * 1024;
// A logged-in connection (a large stored file's Base64 answer fits).
constexpr qint32 AfterLogin = 1024 * 1024 * 1024;

} // namespace FrameLimits
