// The configuration file "BIN/CFG/ClipvaneCfg.xml": its exact bytes, its folders and
// permissions, and how a file written elsewhere (or before the panels' rate limits) is read.

#include "library/Config.h"

#include "HostileFiles.h"
#include "TestFiles.h"
#include "WorkingFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

using namespace clipvane;
using clipvane::test::readFile;
using clipvane::test::writeFile;

namespace {

// Written by hand from the format's rules: declaration, CLIPVANE_CONFIG at column 0,
// one tab per level, CR LF, the five entities, all four SFTP records.
const QByteArray kGolden = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                           "<CLIPVANE_CONFIG>\r\n"
                           "\t<LANG>1</LANG>\r\n"
                           "\t<DATA>/srv/clipvane/Data</DATA>\r\n"
                           "\t<PROG>/srv/clipvane/Programy a plány</PROG>\r\n"
                           "\t<FILLMODE>2</FILLMODE>\r\n"
                           "\t<REPEAT>3</REPEAT>\r\n"
                           "\t<BTIME>15</BTIME>\r\n"
                           "\t<SFTP>\r\n"
                           "\t\t<NAME>Náměstí</NAME>\r\n"
                           "\t\t<SERVER>192.168.1.20</SERVER>\r\n"
                           "\t\t<PORT>2222</PORT>\r\n"
                           "\t\t<LOGIN>panel</LOGIN>\r\n"
                           "\t\t<PASSWD>t&amp;j&lt;n&gt;&quot;&apos;</PASSWD>\r\n"
                           "\t\t<RDATA>/DATA</RDATA>\r\n"
                           "\t\t<RPROG>/PROGRAMS</RPROG>\r\n"
                           "\t\t<RATE>500</RATE>\r\n"
                           "\t</SFTP>\r\n"
                           "\t<SFTP>\r\n"
                           "\t\t<NAME></NAME>\r\n"
                           "\t\t<SERVER></SERVER>\r\n"
                           "\t\t<PORT>0</PORT>\r\n"
                           "\t\t<LOGIN></LOGIN>\r\n"
                           "\t\t<PASSWD></PASSWD>\r\n"
                           "\t\t<RDATA></RDATA>\r\n"
                           "\t\t<RPROG></RPROG>\r\n"
                           "\t\t<RATE>0</RATE>\r\n"
                           "\t</SFTP>\r\n"
                           "\t<SFTP>\r\n"
                           "\t\t<NAME></NAME>\r\n"
                           "\t\t<SERVER></SERVER>\r\n"
                           "\t\t<PORT>0</PORT>\r\n"
                           "\t\t<LOGIN></LOGIN>\r\n"
                           "\t\t<PASSWD></PASSWD>\r\n"
                           "\t\t<RDATA></RDATA>\r\n"
                           "\t\t<RPROG></RPROG>\r\n"
                           "\t\t<RATE>0</RATE>\r\n"
                           "\t</SFTP>\r\n"
                           "\t<SFTP>\r\n"
                           "\t\t<NAME></NAME>\r\n"
                           "\t\t<SERVER></SERVER>\r\n"
                           "\t\t<PORT>0</PORT>\r\n"
                           "\t\t<LOGIN></LOGIN>\r\n"
                           "\t\t<PASSWD></PASSWD>\r\n"
                           "\t\t<RDATA></RDATA>\r\n"
                           "\t\t<RPROG></RPROG>\r\n"
                           "\t\t<RATE>0</RATE>\r\n"
                           "\t</SFTP>\r\n"
                           "\t<RWAIT>30</RWAIT>\r\n"
                           "\t<H_DAYS>7</H_DAYS>\r\n"
                           "</CLIPVANE_CONFIG>\r\n";

// Builds the in-memory twin of kGolden: only panel 0 is filled, so the other three SFTP entries
// stay default and are written as the empty blocks with PORT 0 and RATE 0.
ConfigTAG goldenRecord()
{
    ConfigTAG config;
    config.LANG = 1;
    config.DATA = u"/srv/clipvane/Data";
    config.PROG = u"/srv/clipvane/Programy a plány";
    config.FILLMODE = 2;
    config.REPEAT = 3;
    config.BTIME = 15;
    SftpInfoTAG& panel = config.SFTP[0];
    panel.NAME = u"Náměstí";
    panel.SERVER = u"192.168.1.20";
    panel.PORT = 2222;
    panel.LOGIN = u"panel";
    // These raw characters pair with the five entity references on kGolden's PASSWD line, so
    // changing one of them means changing the other.
    panel.PASSWD = u"t&j<n>\"'";
    panel.RDATA = u"/DATA";
    panel.RPROG = u"/PROGRAMS";
    panel.RATE = 500;
    config.RWAIT = 30;
    config.H_DAYS = 7;
    return config;
}

// Produces a minimal SFTP block holding only NAME and PORT, both taken from number; for 2 that is
// NAME "Panel 2" and PORT 2, which panelRecordsFillInOrder checks back per slot.
QByteArray sftpRecord(int number)
{
    const QByteArray n = QByteArray::number(number);
    return "\t<SFTP>\r\n\t\t<NAME>Panel " + n + "</NAME>\r\n\t\t<PORT>" + n +
           "</PORT>\r\n\t</SFTP>\r\n";
}

// Returns the permission and special bits of path, or -1 when stat fails; the 07777 mask drops the
// file-type bits, so a regular file of mode 0600 gives 384, equal to the literal 0600.
int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

} // namespace

// Each slot runs inside its own ScopedWorkingFolder made by init, so relative paths such as
// BIN/CFG/ClipvaneCfg.xml start out absent, and no test sees another test's files.
class TestConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void writesTheGoldenFile();
    void readsTheGoldenFile();
    void fileWithoutRateReadsNoLimit();
    void missingFileGivesZeroRecord();
    void saveCreatesFoldersAndAnOwnerOnlyFile();
    void saveTightensAnExistingFile();
    void panelRecordsFillInOrder_data();
    void panelRecordsFillInOrder();
    void longStringsAreCutOnReading();
    void unwritableFileIsReportedAndLeftAlone();
    void rateMustBeAWholeNumberInRange_data();
    void rateMustBeAWholeNumberInRange();
    void hostileFilesReadAsUnreadable_data();
    void hostileFilesReadAsUnreadable();

private:
    // Owned by the test object; it is replaced in init and released in cleanup.
    std::unique_ptr<test::ScopedWorkingFolder> m_dir;
};

void TestConfig::init()
{
    // The configuration lives below the working folder; each test gets a fresh one.
    m_dir = std::make_unique<test::ScopedWorkingFolder>();
    QVERIFY(m_dir->isValid());
}

void TestConfig::cleanup()
{
    // Releases the test's working folder as soon as the test ends, before init makes the next one.
    m_dir.reset();
}

void TestConfig::writesTheGoldenFile()
{
    // The comparison is byte for byte, so any change in saveConfig to indentation, line endings,
    // entities or element order fails here.
    QVERIFY(saveConfig(goldenRecord()));
    QCOMPARE(readFile(QStringLiteral("BIN/CFG/ClipvaneCfg.xml")), kGolden);
}

void TestConfig::readsTheGoldenFile()
{
    // Reading is checked against the same record that writesTheGoldenFile saves, so together the
    // two tests pin a round trip through kGolden.
    writeFile(QStringLiteral("BIN/CFG/ClipvaneCfg.xml"), kGolden);
    ConfigTAG config;
    QVERIFY(loadConfig(config));
    QVERIFY(config == goldenRecord());
    // PASSWD is checked on its own because it is the field whose entities must decode back to & <
    // > " and '.
    QCOMPARE(config.SFTP[0].PASSWD.str(), QStringLiteral("t&j<n>\"'"));
    // LANG is compared with an unsigned literal, so the field is unsigned.
    QCOMPARE(config.LANG, 1u);
}

void TestConfig::fileWithoutRateReadsNoLimit()
{
    // A file written before the rate limit: the same lines without RATE.
    QByteArray old;
    // Splitting on LF keeps each line's CR, so appending '\n' restores CR LF; the empty piece
    // after the final LF is skipped so that no extra newline is added.
    for (const QByteArray& line : kGolden.split('\n')) {
        if (!line.contains("<RATE>") && !line.isEmpty())
            old += line + '\n';
    }
    // These two checks confirm that the filter removed only the RATE lines: all four panels remain
    // and no RATE is left.
    QCOMPARE(old.count("<SFTP>"), 4);
    QVERIFY(!old.contains("RATE"));
    writeFile(QStringLiteral("BIN/CFG/ClipvaneCfg.xml"), old);

    // Whatever the record held before is cleared, the limits too.
    ConfigTAG config = goldenRecord();
    // Seeding every RATE with 9 shows that loadConfig resets fields the file lacks, rather than
    // keeping their old values.
    for (SftpInfoTAG& panel : config.SFTP)
        panel.RATE = 9;
    QVERIFY(loadConfig(config));
    for (const SftpInfoTAG& panel : config.SFTP)
        QCOMPARE(panel.RATE, 0u);
    // Apart from RATE, every field must still match the golden values, so a missing RATE changes
    // nothing else.
    ConfigTAG expected = goldenRecord();
    expected.SFTP[0].RATE = 0;
    QVERIFY(config == expected);
}

void TestConfig::missingFileGivesZeroRecord()
{
    ConfigTAG config = goldenRecord();
    // The fresh folder has no file, so loadConfig reports failure, yet it still resets the golden
    // record it was given to a default ConfigTAG.
    QVERIFY(!loadConfig(config));
    QVERIFY(config == ConfigTAG());
    for (const SftpInfoTAG& panel : config.SFTP)
        QCOMPARE(panel.PORT, 0u);
}

void TestConfig::saveCreatesFoldersAndAnOwnerOnlyFile()
{
    // A fresh working folder has no BIN, so this proves that saveConfig makes both BIN and BIN/CFG
    // itself.
    QVERIFY(!QDir(QStringLiteral("BIN")).exists());
    ConfigTAG config;
    config.SFTP[0].PASSWD = u"secret";
    QVERIFY(saveConfig(config));
    QVERIFY(QDir(QStringLiteral("BIN/CFG")).exists());
    // The file gets owner-only mode 0600, and this record holds a password.
    QCOMPARE(modeOf(QStringLiteral("BIN/CFG/ClipvaneCfg.xml")), 0600);
    // Even an almost empty record writes all four SFTP blocks.
    QCOMPARE(readFile(QStringLiteral("BIN/CFG/ClipvaneCfg.xml")).count("<SFTP>"), 4);
    // Nothing else is left in the folder (no temporary file).
    QCOMPARE(QDir(QStringLiteral("BIN/CFG")).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("ClipvaneCfg.xml")});
}

void TestConfig::saveTightensAnExistingFile()
{
    // A file that already exists with mode 0644 must end up at 0600 after saving over it, so the
    // mode is enforced on existing files too, not only on new ones.
    writeFile(QStringLiteral("BIN/CFG/ClipvaneCfg.xml"), kGolden);
    QVERIFY(::chmod("BIN/CFG/ClipvaneCfg.xml", 0644) == 0);
    QVERIFY(saveConfig(goldenRecord()));
    QCOMPARE(modeOf(QStringLiteral("BIN/CFG/ClipvaneCfg.xml")), 0600);
}

void TestConfig::panelRecordsFillInOrder_data()
{
    // records is the number of SFTP blocks written; the row with 5 has one more block than the
    // four panels the golden file holds, and the extra block must be dropped without failing the
    // load.
    QTest::addColumn<int>("records");
    QTest::newRow("two records fill panels 1 and 2") << 2;
    QTest::newRow("a fifth record is ignored") << 5;
}

void TestConfig::panelRecordsFillInOrder()
{
    QFETCH(int, records);
    // RWAIT comes after the SFTP blocks, so the final check shows that reading carries on past any
    // surplus panel record.
    QByteArray content = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<CLIPVANE_CONFIG>\r\n";
    for (int i = 1; i <= records; ++i)
        content += sftpRecord(i);
    content += "\t<RWAIT>9</RWAIT>\r\n</CLIPVANE_CONFIG>\r\n";
    writeFile(QStringLiteral("BIN/CFG/ClipvaneCfg.xml"), content);

    ConfigTAG config;
    QVERIFY(loadConfig(config));
    // Slots from Panel 1 upward are filled in file order, and slots beyond the written records
    // must stay default.
    for (int i = 0; i < kPanelCount; ++i) {
        if (i < records) {
            QCOMPARE(config.SFTP[i].NAME.str(), QStringLiteral("Panel %1").arg(i + 1));
            QCOMPARE(config.SFTP[i].PORT, quint32(i + 1));
        } else {
            QVERIFY(config.SFTP[i] == SftpInfoTAG());
        }
    }
    QCOMPARE(config.RWAIT, 9u);
}

void TestConfig::longStringsAreCutOnReading()
{
    // This file has no XML declaration, so the reader must also accept a file that begins directly
    // with CLIPVANE_CONFIG.
    writeFile(QStringLiteral("BIN/CFG/ClipvaneCfg.xml"),
              "<CLIPVANE_CONFIG>\r\n\t<DATA>" + QByteArray(300, 'd') +
                  "</DATA>\r\n\t<SFTP>\r\n\t\t<NAME>" + QByteArray(60, 'n') +
                  "</NAME>\r\n\t\t<PASSWD>" + QByteArray(40, 'p') +
                  "</PASSWD>\r\n\t</SFTP>\r\n</CLIPVANE_CONFIG>\r\n");
    ConfigTAG config;
    QVERIFY(loadConfig(config));
    // Each field keeps a fixed maximum: DATA keeps 259 of 300 characters, NAME 49 of 60 and PASSWD
    // 29 of 40.
    QCOMPARE(config.DATA.str(), QString(259, u'd'));
    QCOMPARE(config.SFTP[0].NAME.str(), QString(49, u'n'));
    QCOMPARE(config.SFTP[0].PASSWD.str(), QString(29, u'p'));
}

void TestConfig::unwritableFileIsReportedAndLeftAlone()
{
    // "BIN/CFG" is a file: the folder cannot be made and nothing is written.
    writeFile(QStringLiteral("BIN/CFG"), "not a folder");
    // saveConfig returns false when it cannot make the folder, and the blocking file's contents
    // stay as they were.
    QVERIFY(!saveConfig(goldenRecord()));
    QCOMPARE(readFile(QStringLiteral("BIN/CFG")), QByteArray("not a folder"));
}

void TestConfig::rateMustBeAWholeNumberInRange_data()
{
    QTest::addColumn<QByteArray>("rate");
    QTest::addColumn<quint32>("expected"); // kB/s; 0 is no limit
    QTest::addColumn<bool>("warned");
    // Accepted rows store the value as given and warn about nothing; rejected rows store 0 and
    // give exactly one warning. 1000000 is the largest accepted rate and 1000001 the first
    // rejected.
    QTest::newRow("whole number") << QByteArray("500") << 500u << false;
    QTest::newRow("the most") << QByteArray("1000000") << 1000000u << false;
    QTest::newRow("blanks around") << QByteArray(" 42 ") << 42u << false;
    QTest::newRow("empty") << QByteArray() << 0u << false;
    // The number reader alone would take "1e30" for 1 kB/s and "-5" for 4 GB/s.
    QTest::newRow("1e30") << QByteArray("1e30") << 0u << true;
    QTest::newRow("negative") << QByteArray("-5") << 0u << true;
    QTest::newRow("above the most") << QByteArray("1000001") << 0u << true;
    // 4294967297 is 2^32 + 1, so a 32-bit read that is not checked would wrap it to 1.
    QTest::newRow("beyond 32 bits") << QByteArray("4294967297") << 0u << true;
    QTest::newRow("trailing text") << QByteArray("12kB") << 0u << true;
    QTest::newRow("fraction") << QByteArray("2.5") << 0u << true;
}

void TestConfig::rateMustBeAWholeNumberInRange()
{
    QFETCH(QByteArray, rate);
    QFETCH(quint32, expected);
    QFETCH(bool, warned);
    // Panel 1 has no RATE and panel 2 carries the value under test, so any warning must name panel
    // 2 and panel 1 must keep 0.
    writeFile(QStringLiteral("BIN/CFG/ClipvaneCfg.xml"),
              "<CLIPVANE_CONFIG>\r\n\t<SFTP>\r\n\t\t<NAME>A</NAME>\r\n\t</SFTP>\r\n\t<SFTP>\r\n"
              "\t\t<NAME>B</NAME>\r\n\t\t<RATE>" +
                  rate + "</RATE>\r\n\t</SFTP>\r\n</CLIPVANE_CONFIG>\r\n");
    ConfigTAG config;
    const ConfigRead loaded = loadConfig(config);
    // An invalid rate does not fail the load: the result is still true, and the problem comes back
    // as a warning.
    QVERIFY(loaded);
    // On success the warnings are reached through loaded->, so ConfigRead carries the warning list
    // alongside the result.
    const QStringList warnings = loaded->warnings;
    QCOMPARE(config.SFTP[1].NAME.str(), QStringLiteral("B"));
    QCOMPARE(config.SFTP[1].RATE, expected);
    QCOMPARE(config.SFTP[0].RATE, 0u);
    QCOMPARE(warnings.size(), warned ? 1 : 0);
    if (warned) {
        QVERIFY2(warnings[0].startsWith(QStringLiteral("panel 2 má v souboru nastavení neplatné "
                                                       "omezení rychlosti RATE")),
                 qPrintable(warnings[0]));
        QVERIFY(warnings[0].contains(QStringLiteral("bez omezení")));
    }
}

void TestConfig::hostileFilesReadAsUnreadable_data()
{
    // Rows come from the shared hostile-file helper, so each Hostile kind it adds runs through
    // this test.
    test::addHostileRows();
}

void TestConfig::hostileFilesReadAsUnreadable()
{
    QFETCH(test::Hostile, kind);
    const QString path = QStringLiteral("BIN/CFG/ClipvaneCfg.xml");
    // makeHostile gets kGolden as contents, together with a size one past kMostConfigBytes.
    QVERIFY(test::makeHostile(kind, path, kGolden, kMostConfigBytes + 1));
    // Starting from the golden record shows whether a failed read resets it.
    ConfigTAG config = goldenRecord();
    // Never blocks (a FIFO without a writer, a device without end).
    const ConfigRead loaded = loadConfig(config);
    const bool read = loaded.ok();
    // configWarnings takes the whole result, so warnings are available after a failed read as well
    // as after a successful one.
    const QStringList warnings = configWarnings(loaded);
    switch (kind) {
    // A future timestamp is no reason to reject the file: the golden contents load unchanged, with
    // no warning.
    case test::Hostile::FutureDated:
        QVERIFY(read);
        QVERIFY(config == goldenRecord());
        QVERIFY(warnings.isEmpty());
        return;
    case test::Hostile::Binary:
        // Bytes without a record read as an empty configuration.
        QVERIFY(read);
        QVERIFY(config == ConfigTAG());
        return;
    case test::Hostile::NoAccess:
        // When the process can read any file, a mode-000 file is still readable, so the row is
        // skipped rather than failed.
        if (test::readsEverything())
            QSKIP("root reads a file of mode 000");
        break;
    case test::Hostile::DanglingLink:
        // As good as missing: the first start of a new working folder.
        QVERIFY(!read);
        QVERIFY(config == ConfigTAG());
        QVERIFY(warnings.isEmpty());
        return;
    // Every other kind, and NoAccess when its mode is enforced, falls through to the shared checks
    // below.
    default:
        break;
    }
    // An unreadable file means a false result, a reset record and exactly one warning that starts
    // with the file's path.
    QVERIFY(!read);
    QVERIFY(config == ConfigTAG());
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].startsWith(QStringLiteral("soubor nastavení BIN/CFG/ClipvaneCfg.xml "
                                                   "nelze přečíst (")),
             qPrintable(warnings[0]));
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
