// What the one save helper replaces: only a regular file, or a link that leads to one.
// Whatever else stands at the target (a directory, a device, a FIFO, a socket, a dangling
// link, a link to a device) is refused with its reason and left exactly as it was, also
// when it takes the target's place while the new file is being written.
#include "HostileTargets.h"
#include "platform/AtomicFile.h"

#include <QtTest>

using namespace clipvane;
using clipvane::test::fileTypeAt;
using clipvane::test::HostileTarget;
using clipvane::test::kHostileOldBytes;

Q_DECLARE_METATYPE(clipvane::test::HostileTarget)

namespace {

const QByteArray kNew = "new bytes\n";

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                  QDir::NoDotAndDotDot);
}

} // namespace

class AtomicFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replacesOnlyRegularFiles_data();
    void replacesOnlyRegularFiles();
    void targetChangedWhileWritingIsNotReplaced();
};

void AtomicFileTest::replacesOnlyRegularFiles_data()
{
    QTest::addColumn<HostileTarget>("target");
    for (const auto& [name, target] : test::hostileTargetRows())
        QTest::newRow(name) << target;
}

void AtomicFileTest::replacesOnlyRegularFiles()
{
    QFETCH(HostileTarget, target);
    const QString refusal = test::hostileTargetRefusal(target);

    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    QVERIFY(dir.isValid() && elsewhere.isValid());
    test::MadeTarget made;
    const bool madeIt = test::makeHostileTarget(target, dir.path(), elsewhere.path(),
                                                QStringLiteral("out.bin"), made);
    if (!made.skipReason.isEmpty())
        QSKIP(qPrintable(made.skipReason));
    QVERIFY(madeIt);
    const mode_t typeBefore = fileTypeAt(made.path);
    const mode_t finalTypeBefore = fileTypeAt(made.finalPath);
    const QStringList entriesBefore = entriesOf(dir.path());

    const Result<void> saved = saveFileAtomically(made.path, kNew);

    if (refusal.isEmpty()) {
        QVERIFY2(saved.ok(), qPrintable(saved.reason()));
        QCOMPARE(readBytes(made.finalPath), kNew);
        // A link stays a link; the file it leads to is the one replaced.
        QCOMPARE(fileTypeAt(made.path),
                 target == HostileTarget::Absent ? mode_t(S_IFREG) : typeBefore);
    } else {
        QVERIFY(!saved);
        QCOMPARE(saved.reason(), refusal);
        QCOMPARE(fileTypeAt(made.path), typeBefore);
        QCOMPARE(fileTypeAt(made.finalPath), finalTypeBefore);
        if (finalTypeBefore == S_IFREG)
            QCOMPARE(readBytes(made.finalPath), kHostileOldBytes);
    }
    // No temporary file is left beside the target, whatever happened.
    QStringList entries = entriesOf(dir.path());
    QStringList expected = entriesBefore;
    if (target == HostileTarget::Absent)
        expected.append(QStringLiteral("out.bin"));
    QCOMPARE(entries, expected);
}

void AtomicFileTest::targetChangedWhileWritingIsNotReplaced()
{
    // The target is a regular file when the save begins and a FIFO when it ends: the
    // check before the rename refuses it, and the FIFO stays.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.bin"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(kHostileOldBytes) > 0);
    }
    AtomicFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(kNew), qint64(kNew.size()));
    QVERIFY(QFile::remove(path));
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
    QVERIFY(!file.commit());
    QCOMPARE(file.errorString(),
             QStringLiteral("cíl není obyčejný soubor, ale pojmenovaná roura (FIFO)"));
    QCOMPARE(fileTypeAt(path), mode_t(S_IFIFO));
    QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("out.bin")});
}

QTEST_GUILESS_MAIN(AtomicFileTest)
#include "tst_atomicfile.moc"
