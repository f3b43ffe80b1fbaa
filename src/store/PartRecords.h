#pragma once
// PartRecords: what a send knows of the ".part" files of large files, which it writes in
// ranges (over several connections at once), kept beside the configuration so that the
// next send (of this or a later run) can continue them. Such a file is written at several
// places at once, so its size on the panel does not tell what it holds: the record does —
// for each range, how far the server has confirmed writing it. A record never claims more than the
// server holds (it is written after the confirmations), so continuing from it is safe; the next
// send still compares the first and the last block of each part with the local file before
// trusting it.
//
// One file per ".part", named after a hash of the panel and the remote path, holding that
// key in full; a record of another local file (another size, time or change time) is not used.
// A file is always split the same way (split()), and a record is read only when it is a regular
// file of a few lines, names exactly those ranges and ends with the check value of its lines: a
// record that was cut, edited or written by an older version is not one, and its ".part" is
// written anew.

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace clipvane {

inline const QString kPartRecordsDir = QStringLiteral("BIN/CFG/parts");

// Bytes [begin, done) of a part are on the server; [done, end) are still to be written.
struct PartRange {
    qint64 begin = 0;
    qint64 done = 0;
    qint64 end = 0;

    bool complete() const { return done >= end; }
    friend bool operator==(const PartRange&, const PartRange&) = default;
};

struct PartRecord {
    qint64 size = 0;      // of the local file when the upload began
    qint64 modified = 0;  // its modification time, whole seconds
    long nanoseconds = 0; // and the rest of it
    qint64 changed = 0;   // its change time (ctime), whole seconds
    long changedNanoseconds = 0;
    QList<PartRange> ranges;

    friend bool operator==(const PartRecord&, const PartRecord&) = default;
};

class PartRecords {
public:
    explicit PartRecords(QString folder = kPartRecordsDir);

    // The key of a panel's remote file.
    static QString key(const QString& host, quint32 port, const QString& remotePath);
    // The ranges a file of `size` bytes is written in, none of it written yet: kRanges
    // equal shares (the last one shorter), fewer for a file of fewer bytes. They depend
    // on the size only, so that a record can be checked against them.
    static constexpr int kRanges = 4;
    static QList<PartRange> split(qint64 size);
    // Where the record of `key` is kept.
    QString pathOf(const QString& key) const;

    // Nothing when there is no record, or it is not one that can be trusted: not a
    // regular file, too large, not well formed, other ranges than split() gives, or a
    // check value that does not match its lines.
    std::optional<PartRecord> find(const QString& key) const;
    // Replaces the record, atomically; false when it could not be written (a record
    // missing then only costs a restart of the file).
    bool put(const QString& key, const PartRecord& record) const;
    void drop(const QString& key) const;

private:
    QString m_folder;
};

} // namespace clipvane
