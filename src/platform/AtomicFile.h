#pragma once
// AtomicFile: the one way the system replaces a file. Everything is written into a new
// file beside the target, which is put in place by a rename only when every byte was
// written and synced; until then, and whenever anything failed, the old file stays byte
// for byte as it was (or stays absent), and no temporary file is left behind.
//
// QSaveFile alone does not give this: when bytes are still in its write buffer at
// commit(), a failed flush (a full disk) is not seen and commit() returns true after
// putting a short or empty file in place; a short write of an unbuffered QSaveFile and a
// failed fsync go unseen as well. AtomicFile keeps its own buffer and checks every write
// that reaches the file, the sync and the rename, and returns the failure with its
// reason. Nothing else in the system calls QSaveFile::commit().
//
// Only a regular file is ever replaced: a target that is a directory, a device, a FIFO or
// a socket is refused (when opening, and again just before the rename), so that saving
// to "/dev/null" as root never puts a file in place of the device. A link is followed
// only when it leads to a regular file (which is then replaced, the link kept); a
// dangling link or one to anything else is refused.
//
//     AtomicFile file(path);
//     if (!file.open(QIODevice::WriteOnly))
//         return fail(file.errorString());
//     file.write(bytes);                   // or hand `file` to any writer as a QIODevice
//     if (!file.commit())                  // false: the old file is untouched
//         return fail(file.errorString());

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QSaveFile>
#include <QString>

#include "platform/Result.h"

namespace clipvane {

// Who may read a written file besides its owner.
enum class WriteAccess {
    Default,   // as the process's umask allows (an existing file keeps its permissions)
    OwnerOnly, // readable and writable by the owner only (mode 0600)
};

class AtomicFile final : public QIODevice {
public:
    explicit AtomicFile(const QString& path, WriteAccess access = WriteAccess::Default);
    ~AtomicFile() override; // a write that was not committed is discarded

    // Only for writing (QIODevice::WriteOnly). False when the new file cannot be made;
    // errorString() says why.
    bool open(OpenMode mode) override;
    bool isSequential() const override { return true; }
    // Closing without commit() discards what was written.
    void close() override;

    // Puts the written file in place of the old one. True only when every byte written
    // reached the file, the file was synced to the disk and renamed over the target.
    // On false errorString() says why, and the old file is as it was.
    bool commit();
    // Discards what was written; commit() then fails.
    void cancelWriting();

    QString fileName() const { return m_file.fileName(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool writePending();
    void fail(const QString& reason);
    void discard();

    QSaveFile m_file;
    WriteAccess m_access;
    QByteArray m_pending; // written by the caller, not yet handed to the file
    bool m_failed = false;
};

// Whether the entry at `path` may be replaced by a saved file: it may when it is a regular
// file, a link to one, or nothing stands there yet; otherwise the failure says why not.
[[nodiscard]] Result<void> checkReplaceableTarget(const QString& path);

// Replaces the file at `path` with `bytes` through an AtomicFile. On failure the old file
// stays, and the failure carries the reason.
[[nodiscard]] Result<void> saveFileAtomically(const QString& path, QByteArrayView bytes,
                                              WriteAccess access = WriteAccess::Default);

} // namespace clipvane
