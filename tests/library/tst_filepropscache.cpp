// The cache record of a media file: "CACHE/<key>.xml" below the working folder.

#include "library/FilePropsCache.h"
#include "library/FileSystem.h"

#include "TestFiles.h"
#include "WorkingFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace clipvane;
using clipvane::test::readFile;
using clipvane::test::writeFile;

namespace {

// Written by hand from the format's rules. TIME and FPS have two decimals; PRG_BEFORE
// spans two physical lines.
const QByteArray kGolden = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                           "<CLIPVANE_CONFIG>\r\n"
                           "\t<TYPE>0</TYPE>\r\n"
                           "\t<VALID>1</VALID>\r\n"
                           "\t<FSIZE>4294967295</FSIZE>\r\n"
                           "\t<DESCRIPTION>Zimní akce &amp; sleva</DESCRIPTION>\r\n"
                           "\t<KATEGORY>Reklama</KATEGORY>\r\n"
                           "\t<WIDTH>1280</WIDTH>\r\n"
                           "\t<HEIGHT>720</HEIGHT>\r\n"
                           "\t<TIME>12.50</TIME>\r\n"
                           "\t<FPS>29.97</FPS>\r\n"
                           "\t<IS_AUDIO>1</IS_AUDIO>\r\n"
                           "\t<PROGRAM>1</PROGRAM>\r\n"
                           "\t<PRG_BEFORE>VOLUME 50\r\nWAIT 100</PRG_BEFORE>\r\n"
                           "\t<PRG_AFTER></PRG_AFTER>\r\n"
                           "</CLIPVANE_CONFIG>\r\n";

// Mirror of kGolden, with FPS set to the exact 30000/1001: written with two decimals it becomes
// 29.97, so the saved bytes match kGolden while the value read back differs.
FilePropsTAG goldenRecord()
{
    FilePropsTAG record;
    record.TYPE = kTypeVideo;
    record.VALID = 1;
    // 4294967295 is the largest 32-bit unsigned value, so this checks that FSIZE round-trips
    // without wrapping.
    record.FSIZE = 4294967295u;
    record.DESCRIPTION = u"Zimní akce & sleva";
    record.KATEGORY = u"Reklama";
    record.WIDTH = 1280;
    record.HEIGHT = 720;
    record.TIME = 12.5;
    record.FPS = 30000.0 / 1001.0;
    record.IS_AUDIO = 1;
    record.PROGRAM = 1;
    // The CR LF inside PRG_BEFORE is written as it is, which is why that element spans two lines
    // in kGolden.
    record.PRG_BEFORE = u"VOLUME 50\r\nWAIT 100";
    return record;
}

// A minimal record holding only TYPE 1, which loadClearsTheRecordFirst shows reads as
// kTypePicture; its bytes also serve as a marker for a file that must not be changed.
QByteArray recordWithType1()
{
    return "<CLIPVANE_CONFIG>\r\n\t<TYPE>1</TYPE>\r\n</CLIPVANE_CONFIG>\r\n";
}

} // namespace

// Each slot runs in its own ScopedWorkingFolder, so every test starts without a CACHE folder.
class TestFilePropsCache : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void savesTheGoldenRecordInFoldersMadeOnDemand();
    void readsTheGoldenRecord();
    void loadClearsTheRecordFirst();
    void unreadableRecordsGiveZero_data();
    void unreadableRecordsGiveZero();
    void folderChainNamesTheLevelItCannotMake();
    void unsafeKeysAreNeverReadOrWritten_data();
    void unsafeKeysAreNeverReadOrWritten();
    void longDescriptionKeepsNinetyNineCharacters();

private:
    std::unique_ptr<test::ScopedWorkingFolder> m_dir;
};

void TestFilePropsCache::init()
{
    // "CACHE" is relative to the working folder; each test gets a fresh one.
    m_dir = std::make_unique<test::ScopedWorkingFolder>();
    QVERIFY(m_dir->isValid());
}

void TestFilePropsCache::cleanup()
{
    m_dir.reset();
}

void TestFilePropsCache::savesTheGoldenRecordInFoldersMadeOnDemand()
{
    // The key has backslashes, spaces and a non-ASCII letter; the save must make both nested
    // folders and leave only the record file, with no temporary file beside it.
    QVERIFY(saveFileProps(QStringLiteral("Reklamy\\Zima 2024\\zimní akce.avi"), goldenRecord()));
    const QString path = QStringLiteral("CACHE/Reklamy/Zima 2024/zimní akce.avi.xml");
    QCOMPARE(readFile(path), kGolden);
    QCOMPARE(QDir(QStringLiteral("CACHE/Reklamy/Zima 2024")).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("zimní akce.avi.xml")});
}

void TestFilePropsCache::readsTheGoldenRecord()
{
    writeFile(QStringLiteral("CACHE/zima.avi.xml"), kGolden);
    FilePropsTAG record;
    QVERIFY(loadFileProps(QStringLiteral("zima.avi"), record));
    FilePropsTAG expected = goldenRecord();
    expected.FPS = 29.97; // from now on the value written with two decimals
    QVERIFY(record == expected);
    QCOMPARE(record.PRG_BEFORE.str(), QStringLiteral("VOLUME 50\r\nWAIT 100"));
    QCOMPARE(record.PROGRAM, quint8(1));
}

void TestFilePropsCache::loadClearsTheRecordFirst()
{
    // The file holds only TYPE, so every other field of the golden-filled record must return to
    // its default, which shows that loading resets the record first.
    writeFile(QStringLiteral("CACHE/A/b.jpg.xml"), recordWithType1());
    FilePropsTAG record = goldenRecord();
    QVERIFY(loadFileProps(QStringLiteral("A\\b.jpg"), record));
    FilePropsTAG expected;
    expected.TYPE = kTypePicture;
    QVERIFY(record == expected);
}

void TestFilePropsCache::unreadableRecordsGiveZero_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<int>("failure"); // a RecordReadFailure when not opened

    QTest::newRow("missing record")
        << QStringLiteral("missing.avi") << false << int(RecordReadFailure::Missing);
    QTest::newRow("folder in place of the record")
        << QStringLiteral("folder.avi") << false << int(RecordReadFailure::Unreadable);
    // garbage.avi opens but holds no valid record, so the read counts as a success and the record
    // is only reset.
    QTest::newRow("not a record") << QStringLiteral("garbage.avi") << true << 0;
}

void TestFilePropsCache::unreadableRecordsGiveZero()
{
    QFETCH(QString, key);
    QFETCH(bool, opened);
    QFETCH(int, failure);

    // A folder named like a record file produces the Unreadable case, which is distinct from
    // Missing.
    QVERIFY(QDir().mkpath(QStringLiteral("CACHE/folder.avi.xml")));
    writeFile(QStringLiteral("CACHE/garbage.avi.xml"), QByteArray("\x89PNG\r\n\x1a\n<TYPE>1"));
    FilePropsTAG record = goldenRecord();
    const RecordRead read = loadFileProps(key, record);
    QCOMPARE(read.ok(), opened);
    if (!opened) {
        QCOMPARE(int(read.kind()), failure);
        QVERIFY(!read.reason().isEmpty());
    }
    // In every row, whether the read succeeds or not, the golden values are wiped.
    QVERIFY(record == FilePropsTAG());
}

void TestFilePropsCache::folderChainNamesTheLevelItCannotMake()
{
    // The last path part is taken as a file name, so only CACHE/a/b/c is made; a second call on
    // folders that already exist still succeeds.
    QVERIFY(makeFolderChain(QStringLiteral("CACHE/a/b/c/record.xml")));
    QVERIFY(QFileInfo(QStringLiteral("CACHE/a/b/c")).isDir());
    QVERIFY(makeFolderChain(QStringLiteral("CACHE/a/b/c/record.xml"))); // already there

    // A file where a folder of the chain should be: nothing below it is made.
    writeFile(QStringLiteral("CACHE/a/blocked"), QByteArray("x"));
    const Result<void> made = makeFolderChain(QStringLiteral("CACHE/a/blocked/d/record.xml"));
    QVERIFY(!made);
    // The reason names the first level that could not be made, not the deepest folder requested.
    QVERIFY2(made.reason().startsWith(QStringLiteral("složku CACHE/a/blocked nelze vytvořit: ")),
             qPrintable(made.reason()));
    QVERIFY(!QFileInfo::exists(QStringLiteral("CACHE/a/blocked/d")));
}

void TestFilePropsCache::unsafeKeysAreNeverReadOrWritten_data()
{
    QTest::addColumn<QString>("key");
    // Where the record file would be if the key were used as it is.
    QTest::addColumn<QString>("wouldBe");

    // Unsafe keys are refused even where the resulting path would stay inside CACHE, as the
    // current-level and absolute rows show.
    QTest::newRow("parent level") << QStringLiteral("..\\outside.avi")
                                  << QStringLiteral("outside.avi.xml");
    QTest::newRow("parent levels below a folder")
        << QStringLiteral("a\\..\\..\\outside.avi") << QStringLiteral("outside.avi.xml");
    QTest::newRow("current level")
        << QStringLiteral(".\\inside.avi") << QStringLiteral("CACHE/inside.avi.xml");
    QTest::newRow("absolute") << QStringLiteral("\\abs.avi") << QStringLiteral("CACHE/abs.avi.xml");
    QTest::newRow("empty") << QString() << QStringLiteral("CACHE/.xml");
}

void TestFilePropsCache::unsafeKeysAreNeverReadOrWritten()
{
    QFETCH(QString, key);
    QFETCH(QString, wouldBe);

    // A valid record is placed where the key would point, so a load that used the key would return
    // TYPE 1 instead of a reset record, and the refused save must leave its bytes unchanged.
    writeFile(wouldBe, recordWithType1());
    FilePropsTAG record = goldenRecord();
    QVERIFY(!loadFileProps(key, record));
    QVERIFY(record == FilePropsTAG());

    QVERIFY(!saveFileProps(key, goldenRecord()));
    QCOMPARE(readFile(wouldBe), recordWithType1());
}

void TestFilePropsCache::longDescriptionKeepsNinetyNineCharacters()
{
    // The input is 120 characters of two UTF-8 bytes each, and 99 characters remain, so the cut
    // counts characters, not encoded bytes.
    writeFile(QStringLiteral("CACHE/x.png.xml"), "<CLIPVANE_CONFIG>\r\n\t<DESCRIPTION>" +
                                                     QString(120, u'ž').toUtf8() +
                                                     "</DESCRIPTION>\r\n</CLIPVANE_CONFIG>\r\n");
    FilePropsTAG record;
    QVERIFY(loadFileProps(QStringLiteral("x.png"), record));
    QCOMPARE(record.DESCRIPTION.str(), QString(99, u'ž'));
}

QTEST_GUILESS_MAIN(TestFilePropsCache)
#include "tst_filepropscache.moc"
