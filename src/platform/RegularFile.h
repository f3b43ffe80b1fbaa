#pragma once
// Reading a small file that a user or a panel controls. Only a regular file is read: a
// FIFO, a device, a socket or a folder in its place (also through a link) is refused
// without blocking, and a file larger than the caller's bound is refused before anything
// of it is read, so that no such file can hang or exhaust the process.

#include "platform/Result.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace clipvane {

// Whether a link at the path itself is followed to the file it names, or refused (for
// files in the program's own folders, which no link of ours ever stands for).
enum class LinkAtPath { Follow, Refuse };

// The whole content of the regular file at `path`, of at most `mostBytes` bytes; else the
// reason in Czech ("nejde o obyčejný soubor", "soubor je větší než …", or the system's
// text for a file that cannot be opened).
Result<QByteArray> readRegularFile(const QString& path, qint64 mostBytes,
                                   LinkAtPath links = LinkAtPath::Follow);

// The first `bytes` bytes (fewer when the file is shorter) of the regular file at `path`,
// of any size; the same refusals as readRegularFile otherwise.
Result<QByteArray> readRegularFileHead(const QString& path, qint64 bytes);

// True when `path` names a missing file (a dangling link counts as missing).
bool isMissingFile(const QString& path);

} // namespace clipvane
