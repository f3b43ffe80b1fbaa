#pragma once
// The hostile stand-ins for a file that a user or a panel controls: what may lie at a
// path instead of the expected small regular file. Each place that opens such a file
// gets a table test over these kinds.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace clipvane::test {

enum class Hostile {
    Directory,
    DanglingLink,
    Fifo,
    Device,      // a link to /dev/zero: reads without end
    NoAccess,    // mode 000 (root reads it all the same)
    Huge,        // a sparse file of `hugeBytes`
    Binary,      // every byte value, over and over
    FutureDated, // `content` with a modification time in 2099
};

// Adds one row per kind to the current _data() table, with the column "kind".
inline void addHostileRows()
{
    QTest::addColumn<Hostile>("kind");
    QTest::newRow("directory") << Hostile::Directory;
    QTest::newRow("dangling link") << Hostile::DanglingLink;
    QTest::newRow("FIFO") << Hostile::Fifo;
    QTest::newRow("device") << Hostile::Device;
    QTest::newRow("mode 000") << Hostile::NoAccess;
    QTest::newRow("huge") << Hostile::Huge;
    QTest::newRow("binary") << Hostile::Binary;
    QTest::newRow("future-dated") << Hostile::FutureDated;
}

// Puts the stand-in of `kind` at `path` (which must not exist); `content` is what a
// readable kind holds. False when it could not be made.
inline bool makeHostile(Hostile kind, const QString& path, const QByteArray& content,
                        qint64 hugeBytes)
{
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray native = QFile::encodeName(path);
    const auto write = [&path](const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    switch (kind) {
    case Hostile::Directory:
        return QDir().mkdir(path);
    case Hostile::DanglingLink:
        return QFile::link(path + QStringLiteral(".gone"), path);
    case Hostile::Fifo:
        return ::mkfifo(native.constData(), 0600) == 0;
    case Hostile::Device:
        return QFile::link(QStringLiteral("/dev/zero"), path);
    case Hostile::NoAccess:
        return write(content) && ::chmod(native.constData(), 0) == 0;
    case Hostile::Huge:
        return write(content) && ::truncate(native.constData(), hugeBytes) == 0;
    case Hostile::Binary: {
        QByteArray bytes;
        for (int round = 0; round < 64; ++round) {
            for (int b = 0; b < 256; ++b)
                bytes += char(b);
        }
        return write(bytes);
    }
    case Hostile::FutureDated: {
        QFile file(path);
        return write(content) && file.open(QIODevice::ReadWrite) &&
               file.setFileTime(QDateTime(QDate(2099, 1, 1), QTime(12, 0)),
                                QFileDevice::FileModificationTime);
    }
    }
    return false;
}

// True when the process reads files of mode 000 (it runs as root).
inline bool readsEverything()
{
    return ::geteuid() == 0;
}

} // namespace clipvane::test

Q_DECLARE_METATYPE(clipvane::test::Hostile)
