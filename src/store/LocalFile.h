#pragma once
// LocalFile: what a send knows of a local file when it compares it with the panel's copy
// and when it checks that the file did not change while it was sent.

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace clipvane {

// Size and whole-second modification time of a local file; nothing for a missing file or
// a folder. `nanoseconds` tells a change within the second. The change time (ctime) tells
// a file rewritten in place whose modification time was put back afterwards: no one can
// set it.
struct LocalFile {
    qint64 size = 0;
    qint64 modified = 0;
    long nanoseconds = 0;
    bool regular = true;
    qint64 changed = 0;
    long changedNanoseconds = 0;

    bool sameAs(const LocalFile& other) const
    {
        return size == other.size && modified == other.modified &&
               nanoseconds == other.nanoseconds && changed == other.changed &&
               changedNanoseconds == other.changedNanoseconds;
    }
};

// Only regular files are sent (links followed): a device such as /dev/zero would fill the
// panel's disk, a pipe would block the send. `regular` tells them apart; a missing file
// gives nothing (it is neither sent nor reported).
std::optional<LocalFile> statLocal(const QString& path);

// Whether the panel's copy is current as a send decides it: the same size in full 64 bits
// and the same modification time to the second, as the protocol carries it. An unknown
// size (-1) or time (invalid) is not current.
bool panelCopyCurrent(const LocalFile& local, qint64 remoteSize, const QDateTime& remoteTime);

} // namespace clipvane
