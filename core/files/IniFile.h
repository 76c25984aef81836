#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QSettings;

// Changes of an ini file that are whole or refused. QSettings rewrites its
// file by itself, takes a file it cannot read as empty and misses a failed
// final write; here the old file is read whole first, the change is made by
// QSettings on a private copy (so the bytes are exactly those QSettings
// writes) and the result replaces the file through FolderSync::WriteWhole.
namespace IniFile {

// The bytes of the file; a missing file reads as empty. False (error filled,
// naming the file) when it stands there and cannot be read whole.
bool ReadWhole(const QString& path, QByteArray* bytes, QString* error = nullptr);

// Applies change to settings over the file's contents and writes the result
// whole, synced, with its folder. A change that alters nothing writes
// nothing. False (error filled, naming the file) when the file cannot be
// read or the new one cannot be written; the file is then left as it was.
bool Change(const QString& path, const std::function<void(QSettings&)>& change, QString* error = nullptr);

} // namespace IniFile
