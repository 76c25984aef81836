#pragma once

#include <QString>

// The folders outside the program folder in which the program keeps things
// of this user: the temporary folder, this user's private folder in it, and
// the cache. None of them is ever a relative name or the root: where the
// environment names no usable folder, a fixed one stands in, or none.
namespace UserFolders {

// The temporary folder: the system's (TMPDIR, else /tmp) when it is an
// absolute, existing folder, else the fixed fallback (/tmp) when that is
// one; empty when neither is.
QString Temporary();
// This user's private folder "kestbook-<uid>" in the temporary folder (mode
// 0700, made when missing); empty without a temporary folder or when the
// name is not a folder of this user that others can be kept out of.
QString PrivateTemporary();
// Makes `path` a folder that only this user can enter: made with mode 0700
// when missing; an existing one must be a real folder (no link) owned by
// this user, and is closed to others when it is not. True when it is one.
bool MakePrivate(const QString& path);
// The program's cache folder `name`: in the user's cache location when the
// user has a home or an XDG cache folder, else in the private temporary
// folder; made when missing, mode 0700. Empty when neither can be had.
QString Cache(const QString& name);

// Tests: the fallback temporary folder in place of /tmp (empty: /tmp).
void SetFallbackTemporary(const QString& path);

} // namespace UserFolders
