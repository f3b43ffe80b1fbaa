#pragma once
// PartRecords: what a send knows of the ".part" files of large files, which it writes in
// ranges (over several connections at once), kept beside the configuration so that the
// next send (of this or a later run) can continue them. Such a file is written at several
// places at once, so its size on the panel does not tell what it holds: the record does —
// for each range, how far the server has confirmed writing it. A record never claims more than the
// server holds (it is written after the confirmations), so continuing from it is safe; the next
// send still compares the last block of each part with the local file before trusting it.
//
// One file per ".part", named after a hash of the panel and the remote path, holding that
// key in full; a record of another local file (another size or time) is not used.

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
    QList<PartRange> ranges;

    friend bool operator==(const PartRecord&, const PartRecord&) = default;
};

class PartRecords {
public:
    explicit PartRecords(QString folder = kPartRecordsDir);

    // The key of a panel's remote file.
    static QString key(const QString& host, quint32 port, const QString& remotePath);

    // Nothing when there is no record (or it cannot be read, or is not well formed).
    std::optional<PartRecord> find(const QString& key) const;
    // Replaces the record, atomically; false when it could not be written (a record
    // missing then only costs a restart of the file).
    bool put(const QString& key, const PartRecord& record) const;
    void drop(const QString& key) const;

private:
    QString pathOf(const QString& key) const;

    QString m_folder;
};

} // namespace clipvane
