// The project file: the XML form written byte for byte, both forms read, the count of
// items, cache records of the items, and saving into a new program folder.
#include "library/FilePropsCache.h"
#include "model/ProjectFile.h"

#include "Builders.h"
#include "HostileFiles.h"
#include "TestFiles.h"
#include "WorkingFolder.h"

#include <QtTest>

#include <sys/stat.h>

#include <memory>

using namespace clipvane;
using clipvane::test::makeItem;
using clipvane::test::readFile;
using clipvane::test::writeFile;

class ProjectFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void writesXmlForm();
    void xmlRoundTrip();
    void itemCountFromHead_data();
    void itemCountFromHead();
    void legacyForm();
    void oversizedOrEndlessFilesAreRefused();
    void hostileProjectFiles_data();
    void hostileProjectFiles();
    void legacyLineEnds_data();
    void legacyLineEnds();
    void legacyLinesAreReadIn399Characters();
    void formDetection();
    void itemsTakeTheirCacheRecords();
    void saveCreatesProgramFolder();

private:
    // A scoped folder created in init and dropped in cleanup, so every test function gets its own.
    std::unique_ptr<test::ScopedWorkingFolder> m_dir;
};

void ProjectFileTest::init()
{
    // Cache records are relative to the working folder.
    m_dir = std::make_unique<test::ScopedWorkingFolder>();
    QVERIFY(m_dir->isValid());
}

void ProjectFileTest::cleanup()
{
    // Ends the scoped folder before the next test's init creates a new one.
    m_dir.reset();
}

void ProjectFileTest::writesXmlForm()
{
    ProjectData project;
    project.TOTAL = 10;
    project.FILLMODE = 2;
    project.REPEAT = 3;
    project.BTIME = 15;
    // Holds characters that need XML escaping (&, <, >) and letters outside ASCII. The expected
    // bytes show them escaped and written as UTF-8.
    project.appendItem(makeItem(QStringLiteral("spots\\léto & <moře>.avi"), 12.345, 2, 1, 4));
    project.appendItem(makeItem(QStringLiteral("b.png"), 5.0, 1, 0, 0));
    // 0 means the write succeeded. The file goes to the folder as clipvane.prj.
    QCOMPARE(writeProjectFile(project, m_dir->path()), 0);

    // The form is fixed: CR LF line ends, one tab of indent, HEAD first and then one ITEM per
    // item. TIME has two decimals, so 12.345 is written as 12.35.
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                "<HEAD>\r\n"
                                "\t<ITEMS>2</ITEMS>\r\n"
                                "\t<TOTAL>10</TOTAL>\r\n"
                                "\t<FILLMODE>2</FILLMODE>\r\n"
                                "\t<REPEAT>3</REPEAT>\r\n"
                                "\t<BTIME>15</BTIME>\r\n"
                                "</HEAD>\r\n"
                                "<ITEM>\r\n"
                                "\t<PATH>spots\\l\xC3\xA9to &amp; &lt;mo\xC5\x99"
                                "e&gt;.avi</PATH>\r\n"
                                "\t<TIME>12.35</TIME>\r\n"
                                "\t<REPEAT>2</REPEAT>\r\n"
                                "\t<PRIORITY>1</PRIORITY>\r\n"
                                "\t<EXCLUSIVE>4</EXCLUSIVE>\r\n"
                                "</ITEM>\r\n"
                                "<ITEM>\r\n"
                                "\t<PATH>b.png</PATH>\r\n"
                                "\t<TIME>5.00</TIME>\r\n"
                                "\t<REPEAT>1</REPEAT>\r\n"
                                "\t<PRIORITY>0</PRIORITY>\r\n"
                                "\t<EXCLUSIVE>0</EXCLUSIVE>\r\n"
                                "</ITEM>\r\n";
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("clipvane.prj"))), expected);
}

void ProjectFileTest::xmlRoundTrip()
{
    ProjectData project;
    project.TOTAL = 1440;
    project.FILLMODE = 4;
    project.REPEAT = 1;
    project.BTIME = 10;
    project.sendToPanel = {1, 0, 1, 0};
    project.appendItem(makeItem(QStringLiteral("Zprávy\\čtvrtek.avi"), 33.336, 5, 2, 12));
    QCOMPARE(writeProjectFile(project, m_dir->path()), 0);

    ProjectData loaded;
    // The target already holds panel flags and an item. After loading, the item is replaced and
    // the flags are left as they were.
    loaded.sendToPanel = {0, 1, 0, 1};
    loaded.appendItem(makeItem(QStringLiteral("old"), 1.0));
    QCOMPARE(loadProjectXml(loaded, m_dir->path()), 0);
    QCOMPARE(loaded.ITEMS, 1);
    QCOMPARE(loaded.TOTAL, 1440u);
    QCOMPARE(loaded.FILLMODE, 4u);
    QCOMPARE(loaded.BTIME, 10u);
    QCOMPARE(loaded.items[0].PATH.str(), QStringLiteral("Zprávy\\čtvrtek.avi"));
    QCOMPARE(loaded.items[0].TIME, 33.34);    // two decimals survive
    // Loading keeps an EXCLUSIVE of 12, unlike the edits, which treat it as no group.
    QCOMPARE(loaded.items[0].EXCLUSIVE, 12u); // kept as loaded
    // The XML form does not store the panel flags.
    QCOMPARE(loaded.sendToPanel, (std::array<quint32, 4>{0, 1, 0, 1}));

    // A missing folder returns 1 and still clears the items loaded before.
    QCOMPARE(loadProjectXml(loaded, m_dir->filePath(QStringLiteral("missing"))), 1);
    QCOMPARE(loaded.ITEMS, 0);
}

void ProjectFileTest::itemCountFromHead_data()
{
    QTest::addColumn<QByteArray>("count");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("expected");
    // Three announced with one record still gives three items. The missing ones are empty, as
    // items[2] shows below.
    QTest::newRow("fewer records") << QByteArray("3") << 1 << 3;
    QTest::newRow("as many") << QByteArray("3") << 3 << 3;
    // Records the header does not announce would be lost by the next save: refused.
    QTest::newRow("more records") << QByteArray("3") << 5 << -1;
    QTest::newRow("5 announced, 70000 held") << QByteArray("5") << 70000 << -1;
    // 65536 is accepted even with only 2 records present.
    QTest::newRow("the most a project holds") << QByteArray("65536") << 2 << 65536;
    // A count no project may have is refused (-1 below), never cut: a project that lost
    // items in reading must not be saved over the file.
    QTest::newRow("one more than the most") << QByteArray("65537") << 2 << -1;
    QTest::newRow("70000") << QByteArray("70000") << 2 << -1;
    QTest::newRow("4294967295") << QByteArray("4294967295") << 2 << -1;
    // "-1" is refused, not read as a huge unsigned count.
    QTest::newRow("negative") << QByteArray("-1") << 2 << -1;
}

void ProjectFileTest::itemCountFromHead()
{
    QFETCH(QByteArray, count);
    QFETCH(int, records);
    QFETCH(int, expected);
    QByteArray file = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                      "<HEAD>\r\n\t<ITEMS>" +
                      count + "</ITEMS>\r\n\t<TOTAL>5</TOTAL>\r\n</HEAD>\r\n";
    for (int i = 0; i < records; ++i)
        file += "<ITEM>\r\n\t<PATH>f" + QByteArray::number(i) + ".avi</PATH>\r\n</ITEM>\r\n";
    writeFile(m_dir->filePath(QStringLiteral("clipvane.prj")), file);

    ProjectData project;
    if (expected < 0) {
        // The result converts to false on failure and carries a kind and a reason text.
        const ProjectLoad loaded = readProjectXml(project, m_dir->path());
        QVERIFY(!loaded);
        QCOMPARE(loaded.kind(), ProjectLoadFailure::Refused);
        const QString refused = loaded.reason();
        // Nothing from the file is kept on refusal: TOTAL is 0 although the file says 5.
        QCOMPARE(project.ITEMS, 0);
        QVERIFY(project.items.isEmpty());
        QCOMPARE(project.TOTAL, 0u);
        // Which text to expect. "More records" (3 announced, 5 present) must name 5. A count that
        // is negative or above 65536, like "-1" or "65537" with 2 records, must name the limit
        // instead.
        const QString reason = records > count.toLongLong() && count.toLongLong() >= 0
                                   ? QStringLiteral("soubor jich obsahuje %1").arg(records)
                                   : QStringLiteral("nejvýše 65536");
        QVERIFY2(refused.contains(reason), qPrintable(refused));
        QCOMPARE(loadProjectAnyForm(project, m_dir->path()), kProjectRefused);
        return;
    }
    QCOMPARE(loadProjectXml(project, m_dir->path()), 0);
    QCOMPARE(project.ITEMS, expected);
    QCOMPARE(project.items.size(), expected);
    if (expected > 0) {
        QCOMPARE(project.items[0].PATH.str(), QStringLiteral("f0.avi"));
        // With 1 record, row 2 is a padding item with an empty path. With 3 or more it is f2.avi.
        QCOMPARE(project.items[2].PATH.str(), records >= 3 ? QStringLiteral("f2.avi") : QString());
    }
}

void ProjectFileTest::legacyForm()
{
    ProjectData project;
    // Set to ones so the test can see the eight-number header overwrite them.
    project.sendToPanel = {1, 1, 1, 1};
    // Written as "Clipvane.prj" with a capital C, and loadProjectLegacy still finds it. The header
    // is TOTAL, FILLMODE, REPEAT, BTIME and then four panel flags. Item lines are time, repeat,
    // priority, path.
    writeFile(m_dir->filePath(QStringLiteral("Clipvane.prj")), "#10,2,3,15,0,0,0,0\r\n"
                                                               "12.5,2,1,spots\\a.avi\r\n"
                                                               "\r\n"
                                                               "this is not an item line\n"
                                                               "\n"
                                                               "7,1,0,Z\xE1\x9Eitky\\\xE8"
                                                               "erven\xFD.png\n"
                                                               "3.25,4,2,last.avi");
    QCOMPARE(loadProjectLegacy(project, m_dir->path()), 0);
    QCOMPARE(project.TOTAL, 10u);
    QCOMPARE(project.FILLMODE, 2u);
    QCOMPARE(project.REPEAT, 3u);
    QCOMPARE(project.BTIME, 15u);
    QCOMPARE(project.sendToPanel, (std::array<quint32, 4>{0, 0, 0, 0}));
    // Four items: the 12.5 line, the unparsable line, the 8-bit path and the last line without a
    // line end. The blank lines add none.
    QCOMPARE(project.ITEMS, 4);

    QCOMPARE(project.items[0].TIME, 12.5);
    QCOMPARE(project.items[0].REPEAT, 2u);
    QCOMPARE(project.items[0].PRIORITY, 1u);
    // The older form has no EXCLUSIVE field, so it stays 0.
    QCOMPARE(project.items[0].EXCLUSIVE, 0u);
    QCOMPARE(project.items[0].PATH.str(), QStringLiteral("spots\\a.avi"));
    // A line that does not parse is still an item, with zero fields.
    QCOMPARE(project.items[1].PATH.str(), QString());
    QCOMPARE(project.items[1].TIME, 0.0);
    QCOMPARE(project.items[1].REPEAT, 0u);
    // The path's 8-bit bytes are converted into the Unicode letters compared here.
    QCOMPARE(project.items[2].PATH.str(), QStringLiteral("Zážitky\\červený.png"));
    QCOMPARE(project.items[3].TIME, 3.25);
    QCOMPARE(project.items[3].PATH.str(), QStringLiteral("last.avi"));

    // A header with fewer numbers leaves the panel flags as they were.
    ProjectData partial;
    partial.sendToPanel = {1, 0, 1, 0};
    parseProjectLegacy(partial, "#5,1,2,8\n");
    QCOMPARE(partial.TOTAL, 5u);
    QCOMPARE(partial.BTIME, 8u);
    QCOMPARE(partial.sendToPanel, (std::array<quint32, 4>{1, 0, 1, 0}));

    // Numbers are read as the C library reads them, whatever the locale.
    ProjectData numbers;
    // Hex floats and exponents are accepted, with blanks before the fields. −1 as a priority wraps
    // to 4294967295.
    parseProjectLegacy(numbers, "0x1p3,1,0,hex.avi\n 2.5e1, 3,-1,x.avi\n");
    QCOMPARE(numbers.items[0].TIME, 8.0);
    QCOMPARE(numbers.items[0].PATH.str(), QStringLiteral("hex.avi"));
    QCOMPARE(numbers.items[1].TIME, 25.0);
    QCOMPARE(numbers.items[1].REPEAT, 3u);
    QCOMPARE(numbers.items[1].PRIORITY, 4294967295u);

    // Times no loop can play are brought to the nearest playable one, in both forms.
    ProjectData damaged;
    // −20 and nan become 0, and 1e300 is capped at kMostPictureTime. The XML form below gives the
    // same 0s.
    parseProjectLegacy(damaged, "-20,1,0,a.png\nnan,1,0,b.png\n1e300,1,0,c.png\n");
    QCOMPARE(damaged.items[0].TIME, 0.0);
    QCOMPARE(damaged.items[1].TIME, 0.0);
    QCOMPARE(damaged.items[2].TIME, double(kMostPictureTime));
    writeFile(m_dir->filePath(QStringLiteral("clipvane.prj")),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<HEAD>\r\n\t<ITEMS>2</ITEMS>\r\n"
              "</HEAD>\r\n<ITEM>\r\n\t<PATH>a.png</PATH>\r\n\t<TIME>-20.00</TIME>\r\n</ITEM>\r\n"
              "<ITEM>\r\n\t<PATH>b.png</PATH>\r\n\t<TIME>nan</TIME>\r\n</ITEM>\r\n");
    QCOMPARE(loadProjectXml(damaged, m_dir->path()), 0);
    QCOMPARE(damaged.items.size(), 2);
    QCOMPARE(damaged.items[0].TIME, 0.0);
    QCOMPARE(damaged.items[1].TIME, 0.0);
}

void ProjectFileTest::oversizedOrEndlessFilesAreRefused()
{
    ProjectData project;
    QString refused;
    // Turns a ProjectLoad into one status: kProjectLoaded on success, otherwise the failure kind
    // as an int. The reason is stored for the checks.
    const auto loadLegacy = [&project, &refused, this] {
        const ProjectLoad loaded = readProjectLegacy(project, m_dir->path());
        refused = loaded.reason();
        return loaded ? kProjectLoaded : int(loaded.kind());
    };
    // More item lines than a project may hold: refused, nothing kept.
    QByteArray many = "#10,0,1,10,0,0,0,0\n";
    // i runs from 0 to 65536 inclusive, so 65537 item lines, one more than a project may hold.
    for (int i = 0; i <= 65536; ++i)
        many += "1,1,0,a.avi\n";
    writeFile(m_dir->filePath(QStringLiteral("clipvane.prj")), many);
    QCOMPARE(loadLegacy(), kProjectRefused);
    QVERIFY(project.items.isEmpty());
    QCOMPARE(project.TOTAL, 0u);
    QVERIFY2(refused.contains(QStringLiteral("více než 65536 položek")), qPrintable(refused));
    QCOMPARE(loadProjectAnyForm(project, m_dir->path()), kProjectRefused);

    // A link to a device that never ends, and a pipe: refused before anything is read.
    QVERIFY(QFile::remove(m_dir->filePath(QStringLiteral("clipvane.prj"))));
    // /dev/zero never ends. It is refused because it is not a regular file, checked before any
    // read.
    QVERIFY(
        QFile::link(QStringLiteral("/dev/zero"), m_dir->filePath(QStringLiteral("clipvane.prj"))));
    QCOMPARE(loadLegacy(), kProjectRefused);
    QCOMPARE(loadProjectAnyForm(project, m_dir->path()), kProjectRefused);
    QVERIFY2(refused.contains(QStringLiteral("obyčejný soubor")), qPrintable(refused));
    QVERIFY(QFile::remove(m_dir->filePath(QStringLiteral("clipvane.prj"))));
    // A FIFO would block a reader waiting for a writer. The XML loader must refuse it rather than
    // open it for reading.
    QCOMPARE(
        ::mkfifo(QFile::encodeName(m_dir->filePath(QStringLiteral("clipvane.prj"))).constData(),
                 0600),
        0);
    QCOMPARE(loadProjectXml(project, m_dir->path()), kProjectRefused);
}

void ProjectFileTest::hostileProjectFiles_data()
{
    test::addHostileRows();
}

void ProjectFileTest::hostileProjectFiles()
{
    QFETCH(test::Hostile, kind);
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<HEAD>\r\n"
                           "\t<ITEMS>1</ITEMS>\r\n\t<TOTAL>5</TOTAL>\r\n</HEAD>\r\n"
                           "<ITEM>\r\n\t<PATH>a.avi</PATH>\r\n</ITEM>\r\n";
    // For the Huge kind the file is one byte over kMostProjectFileBytes.
    QVERIFY(test::makeHostile(kind, m_dir->filePath(QStringLiteral("clipvane.prj")), xml,
                              kMostProjectFileBytes + 1));
    // Each loader in turn; none blocks or reads without end.
    using Loader = ProjectLoad (*)(ProjectData&, const QString&);
    // The same hostile file goes to all three loaders, each with a fresh project.
    for (const Loader load :
         {Loader(&readProjectAnyForm), Loader(&readProjectXml), Loader(&readProjectLegacy)}) {
        ProjectData project;
        // Preset so a reset to 0 can be seen.
        project.TOTAL = 99;
        const ProjectLoad loaded = load(project, m_dir->path());
        const int status = loaded ? kProjectLoaded : int(loaded.kind());
        const QString refused = loaded.reason();
        switch (kind) {
        case test::Hostile::DanglingLink:
            // As good as missing: the described case of a file that cannot be opened.
            QCOMPARE(status, kProjectNotOpened);
            QCOMPARE(project.TOTAL, 0u);
            break;
        case test::Hostile::NoAccess:
            // When the process can read the file regardless of its permissions, the file loads
            // normally.
            if (test::readsEverything()) {
                QCOMPARE(status, kProjectLoaded);
                break;
            }
            // There but unreadable: refused with the reason, never read as empty (a save
            // would then replace it).
            QCOMPARE(status, kProjectRefused);
            // The reason must carry a detail in brackets.
            QVERIFY2(refused.contains(QStringLiteral("(")), qPrintable(refused));
            break;
        case test::Hostile::Binary:
            // Read without harm; only the older form takes lines of any bytes as items.
            QCOMPARE(status, kProjectLoaded);
            break;
        case test::Hostile::FutureDated:
            QCOMPARE(status, kProjectLoaded);
            break;
        case test::Hostile::Huge:
            QCOMPARE(status, kProjectRefused);
            QVERIFY2(refused.contains(QStringLiteral("větší než 64 MB")), qPrintable(refused));
            QVERIFY(project.items.isEmpty());
            break;
        default: // directory, FIFO, device
            QCOMPARE(status, kProjectRefused);
            QVERIFY2(refused.contains(QStringLiteral("nejde o obyčejný soubor")),
                     qPrintable(refused));
            QCOMPARE(project.TOTAL, 0u);
            break;
        }
    }
}

void ProjectFileTest::legacyLineEnds_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("paths");
    const QStringList both{QStringLiteral("a.avi"), QStringLiteral("b.png")};
    QTest::newRow("CR LF") << QByteArray("#10,2,3,15\r\n12.5,2,1,a.avi\r\n7,1,0,b.png\r\n") << both;
    QTest::newRow("LF") << QByteArray("#10,2,3,15\n12.5,2,1,a.avi\n7,1,0,b.png\n") << both;
    // The CR of each line end begins the next line; "%lf" skips it.
    QTest::newRow("LF CR") << QByteArray("#10,2,3,15\n\r12.5,2,1,a.avi\n\r7,1,0,b.png\n\r") << both;
    QTest::newRow("lines of blanks only")
        << QByteArray("#10,2,3,15\r\n \t \r\n12.5,2,1,a.avi\r\n\r\r\n  \n7,1,0,b.png") << both;
    QTest::newRow("blank before the item")
        << QByteArray("#10,2,3,15\n \t12.5,2,1,a.avi\n") << QStringList{QStringLiteral("a.avi")};
}

void ProjectFileTest::legacyLineEnds()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, paths);
    ProjectData project;
    parseProjectLegacy(project, content);
    QCOMPARE(project.TOTAL, 10u);
    QCOMPARE(project.BTIME, 15u);
    QStringList read;
    for (const PrjInfoTAG& item : project.items)
        read.append(item.PATH.str());
    QCOMPARE(read, paths);
    QCOMPARE(project.ITEMS, paths.size());
    QCOMPARE(project.items[0].TIME, 12.5);
    QCOMPARE(project.items[0].REPEAT, 2u);
    QCOMPARE(project.items[0].PRIORITY, 1u);
}

void ProjectFileTest::legacyLinesAreReadIn399Characters()
{
    // A physical line of 450 characters is read as a line of 399 and one of 51.
    ProjectData project;
    // With the 6 characters of "1,1,0," the line exceeds the 399-character read. The path is cut
    // to the 259-character field, and the rest becomes a second item that does not parse, so
    // REPEAT is 0.
    const QByteArray path(450 - 8, 'p');
    parseProjectLegacy(project, "1,1,0," + path.left(442) + "\n");
    QCOMPARE(project.ITEMS, 2);
    QCOMPARE(project.items[0].PATH.size(), 259); // cut to the field
    QCOMPARE(project.items[1].REPEAT, 0u);
}

void ProjectFileTest::formDetection()
{
    // Only a line that starts with "<?xml" counts as the XML form. A leading blank is enough to
    // fail.
    QVERIFY(isXmlProjectLine("<?xml version=\"1.0\"?>\r\n"));
    QVERIFY(!isXmlProjectLine(" <?xml"));
    QVERIFY(!isXmlProjectLine("#10,2,3,15,0,0,0,0"));

    // loadProjectAnyForm picks the loader by the first line.
    writeFile(m_dir->filePath(QStringLiteral("clipvane.prj")), "#7,1,1,5,0,0,0,0\n1,1,0,a.avi\n");
    ProjectData project;
    QCOMPARE(loadProjectAnyForm(project, m_dir->path()), 0);
    QCOMPARE(project.TOTAL, 7u);
    QCOMPARE(project.ITEMS, 1);
}

void ProjectFileTest::itemsTakeTheirCacheRecords()
{
    FilePropsTAG props;
    props.TYPE = kTypePicture;
    props.VALID = 1;
    props.KATEGORY = QStringLiteral("Počasí");
    // The cache record is stored relative to the working folder set up in init.
    QVERIFY(saveFileProps(QStringLiteral("A\\b.png"), props));

    ProjectData project;
    project.appendItem(makeItem(QStringLiteral("A\\b.png"), 5.0));
    project.appendItem(makeItem(QStringLiteral("missing.avi"), 5.0));
    // Its ".." climbs out of the data folder, so its cache record is never looked up.
    project.appendItem(makeItem(QStringLiteral("..\\CACHE\\A\\b.png"), 5.0));
    // The XML form stores no properties, so loading must leave this item with a default
    // FilePropsTAG.
    project.items[1].fileInfo.VALID = 1; // stale copy, must be cleared
    QCOMPARE(writeProjectFile(project, m_dir->path()), 0);

    ProjectData loaded;
    QCOMPARE(loadProjectXml(loaded, m_dir->path()), 0);
    QCOMPARE(loaded.items[0].fileInfo.KATEGORY.str(), QStringLiteral("Počasí"));
    QCOMPARE(loaded.items[0].fileInfo.TYPE, kTypePicture);
    QCOMPARE(loaded.items[1].fileInfo, FilePropsTAG());
    // A path that leaves the data folder is kept but never read.
    QCOMPARE(loaded.items[2].PATH.str(), QStringLiteral("..\\CACHE\\A\\b.png"));
    QCOMPARE(loaded.items[2].fileInfo, FilePropsTAG());
}

void ProjectFileTest::saveCreatesProgramFolder()
{
    ProjectData project;
    project.appendItem(makeItem(QStringLiteral("a.avi"), 5.0));
    const QString folder = m_dir->filePath(QStringLiteral("jaro"));
    // Creates the missing folder and writes clipvane.prj beside an empty program.prg.
    QCOMPARE(saveProject(project, folder), 0);
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/clipvane.prj")));
    QCOMPARE(QFileInfo(folder + QStringLiteral("/program.prg")).size(), 0);

    // Saving again keeps a script that was written meanwhile.
    writeFile(folder + QStringLiteral("/program.prg"), "RESIZE 1\r\n");
    // The existing program.prg is not overwritten.
    QCOMPARE(saveProject(project, folder), 0);
    QCOMPARE(readFile(folder + QStringLiteral("/program.prg")), QByteArray("RESIZE 1\r\n"));

    // Only one level is created.
    const QString deep = m_dir->filePath(QStringLiteral("x/y"));
    // "x/y" needs two new levels, so it fails with 1 and creates nothing.
    QCOMPARE(saveProject(project, deep), 1);
    QVERIFY(!QFileInfo::exists(deep));
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(ProjectFileTest)
#include "tst_projectfile.moc"
