// The program store on real folder trees: which folders the tree holds, what a listing
// and a search find, descriptions from program.xml and program.txt, the window flag,
// sorting, the list's capacity, and deletion into a sandboxed trash.
#include "store/ProgramStore.h"

#include "library/FileSystem.h"
#include "platform/Shell.h"

#include "HostileFiles.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace clipvane;

namespace {

// Creates any missing parent folders first, so one call can place a file deep in a fresh tree.
// QVERIFY2 and QCOMPARE return from this void helper on failure and mark the running test failed.
// The default empty bytes give an empty file, which is all a program.prg marker needs here.
void writeFile(const QString& path, const QByteArray& bytes = QByteArray())
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Builds a program.xml with one DESC and exactly four WIN records. Each ENABLE is 1 when that
// record's index is in enabled; for example, {0, 1} gives 1, 1, 0, 0. The description bytes are
// inserted as they are, without escaping, so callers pass plain text or ready UTF-8.
QByteArray programXml(const QByteArray& desc, const QList<int>& enabled)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<LUMATILE6_PROGRAM>\r\n"
                     "\t<DESC>" +
                     desc + "</DESC>\r\n";
    for (int i = 0; i < 4; ++i) {
        xml += "\t<WIN>\r\n\t\t<ENABLE>" + QByteArray::number(enabled.contains(i) ? 1 : 0) +
               "</ENABLE>\r\n\t\t<X>10</X>\r\n\t</WIN>\r\n";
    }
    return xml + "</LUMATILE6_PROGRAM>\r\n";
}

// Keeps table order, so position i in the result matches dirs.entries[i]; the parent-index checks
// depend on that.
QStringList dirPaths(const ProgramDirs& dirs)
{
    QStringList out;
    for (const ProgramDirTAG& entry : dirs.entries)
        out << entry.path.str();
    return out;
}

// Keeps list order, so comparing against a QStringList also checks the order a sort produced.
QStringList listedNames(const ProgramList& list)
{
    QStringList out;
    for (const ProgramInfoTAG& info : list.items)
        out << info.name.str();
    return out;
}

// Only name and prgWritten are set and every other field keeps its default. A null QDateTime is
// the default when a case does not depend on the date.
ProgramInfoTAG program(const QString& name, const QDateTime& written = QDateTime())
{
    ProgramInfoTAG info;
    info.name = name;
    info.prgWritten = written;
    return info;
}

// Records each path handed to moveToTrash and reports success for both calls without touching the
// disk. Deletion tests can then check which absolute path would be trashed, and whether any path
// was trashed at all.
class RecordingShell final : public Shell {
public:
    QStringList trashed;
    Result<void> openFile(const QString&) override { return {}; }
    Result<void> moveToTrash(const QString& path) override
    {
        trashed << path;
        return {};
    }
};

} // namespace

class ProgramStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void treeHoldsOnlyOrganisingFolders();
    void treeStopsAtItsCapacity();
    void selectDir_data();
    void selectDir();
    void listingOfOneFolder();
    void search();
    void windowFlag_data();
    void windowFlag();
    void descriptions();
    void unreadableXml();
    void descriptionsOfDevicesAndPipesAreNotRead();
    void hostileDescriptionFiles_data();
    void hostileDescriptionFiles();
    void listCapacity();
    void compare_data();
    void compare();
    void typeAhead_data();
    void typeAhead();
    void deleteRefusesNamesOutsideTheRoot();
    void deleteMovesTheFolderToTrash();

private:
    // Every tree in a test is built under this "prog" folder inside the temporary directory.
    QString root() const { return m_dir->filePath(QStringLiteral("prog")); }
    // Here a folder is a program because it holds the script file. relPath uses '/', while the
    // names the store returns use '\\', as the expectations below show.
    void addProgram(const QString& relPath,
                    const QString& scriptName = QStringLiteral("program.prg"))
    {
        writeFile(root() + QLatin1Char('/') + relPath + QLatin1Char('/') + scriptName);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void ProgramStoreTest::init()
{
    // QtTest calls init before each test. Replacing the pointer destroys the previous
    // QTemporaryDir and removes its files, so every test starts with an empty root.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(root()));
}

void ProgramStoreTest::treeHoldsOnlyOrganisingFolders()
{
    addProgram(QStringLiteral("spring"));
    addProgram(QStringLiteral("2024/jaro"));
    addProgram(QStringLiteral("2024/jaro/inner")); // a program below a program
    addProgram(QStringLiteral("2024/old/deep"), QStringLiteral("PROGRAM.PRG"));
    addProgram(QStringLiteral("_autorun"));
    QVERIFY(QDir(root()).mkpath(QStringLiteral(".hidden/x")));
    QVERIFY(QDir(root()).mkpath(QStringLiteral("empty")));

    // Expected: spring, 2024/jaro and _autorun are programs and stay out of the tree.
    // 2024/jaro/inner lies below a program and is not listed. 2024/old is kept because it holds
    // the program deep, even though that program's script is named in upper case. The dot folder
    // is dropped and the empty folder is kept.
    ProgramDirs dirs;
    buildProgramTree(dirs, root());
    const QStringList paths = dirPaths(dirs);
    QCOMPARE(dirs.entries[0].text, QStringLiteral("programs"));
    QCOMPARE(paths[0], QString());
    QCOMPARE(QSet<QString>(paths.begin(), paths.end()),
             (QSet<QString>{QString(), QStringLiteral("2024"), QStringLiteral("2024\\old"),
                            QStringLiteral("empty")}));
    const qsizetype old = paths.indexOf(QStringLiteral("2024\\old"));
    QCOMPARE(dirs.entries[old].text, QStringLiteral("old"));
    // The parent field is an index into the same table. The check that it is smaller than the
    // child's index means a parent always comes before its children.
    QCOMPARE(paths[dirs.entries[old].parent], QStringLiteral("2024"));
    QVERIFY(dirs.entries[old].parent < old);

    // A root that cannot be listed gives the root node alone.
    buildProgramTree(dirs, m_dir->filePath(QStringLiteral("missing")));
    QCOMPARE(dirPaths(dirs), QStringList{QString()});
}

void ProgramStoreTest::treeStopsAtItsCapacity()
{
    // 1,200 organising folders (beyond the hundred of old) are all listed, in order.
    for (int i = 0; i < 600; ++i)
        QVERIFY(QDir(root()).mkpath(QStringLiteral("f%1/g").arg(i, 4, 10, QLatin1Char('0'))));
    ProgramDirs dirs;
    buildProgramTree(dirs, root());
    // 600 top folders, each with one child g, make 1,200 entries; with the root node that is 1201.
    // The order is depth-first: f0000 at 1, its g at 2, and f0599\g last at 1200.
    QCOMPARE(dirs.count(), 1201);
    QCOMPARE(dirs.entries[1].path.str(), QStringLiteral("f0000"));
    QCOMPARE(dirs.entries[2].path.str(), QStringLiteral("f0000\\g"));
    QCOMPARE(dirs.entries[1200].path.str(), QStringLiteral("f0599\\g"));

    // Far more than any programs tree holds: cut at the capacity.
    for (int i = 600; i < ProgramDirs::kCapacity / 2 + 10; ++i)
        QVERIFY(QDir(root()).mkpath(QStringLiteral("f%1/g").arg(i, 4, 10, QLatin1Char('0'))));
    buildProgramTree(dirs, root());
    QCOMPARE(dirs.count(), ProgramDirs::kCapacity);
    // What is there is still whole: every folder's parent is in the table.
    for (const ProgramDirTAG& entry : dirs.entries.sliced(1))
        QVERIFY(entry.parent >= 0 && entry.parent < dirs.count());
}

void ProgramStoreTest::selectDir_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("match");
    QTest::addColumn<int>("index");

    // The table built in selectDir is 0 "", 1 "2024", 2 "2024\\older", 3 "2024\\old", 4 "Zima", 5
    // "Čas". In the prefix rows the trailing backslash is not part of the match: "2024\\ol\\"
    // gives 2, the first entry starting "2024\\ol", and "zI\\" gives 4.
    const int prefix = static_cast<int>(DirMatch::Prefix);
    const int exact = static_cast<int>(DirMatch::Exact);
    QTest::newRow("exact beats a longer name listed first")
        << QStringLiteral("2024\\old") << exact << 3;
    QTest::newRow("exact ignores a-z case") << QStringLiteral("2024\\OLD") << exact << 3;
    QTest::newRow("exact, nothing") << QStringLiteral("2024\\ol") << exact << -1;
    QTest::newRow("prefix, first in table order") << QStringLiteral("2024\\ol\\") << prefix << 2;
    QTest::newRow("prefix ignores a-z case") << QStringLiteral("zI\\") << prefix << 4;
    // Only a to z are compared without case, so "čas" misses "Čas" while the exact spelling finds
    // index 5.
    QTest::newRow("accented letters keep their case") << QStringLiteral("čas") << exact << -1;
    QTest::newRow("accented letter exact") << QStringLiteral("Čas") << exact << 5;
    QTest::newRow("prefix, nothing") << QStringLiteral("x\\") << prefix << -1;
}

void ProgramStoreTest::selectDir()
{
    QFETCH(QString, text);
    QFETCH(int, match);
    QFETCH(int, index);
    ProgramDirs dirs;
    // The entries are filled by hand, in a fixed order and with only a path, so the expected
    // indexes do not depend on a directory scan.
    for (const char* path : {"", "2024", "2024\\older", "2024\\old", "Zima", "Čas"}) {
        ProgramDirTAG entry;
        entry.path = QString::fromUtf8(path);
        dirs.entries.append(entry);
    }
    QCOMPARE(selectProgramDir(dirs, text, static_cast<DirMatch>(match)), index);
}

void ProgramStoreTest::listingOfOneFolder()
{
    addProgram(QStringLiteral("_autorun"));
    addProgram(QStringLiteral("_AUTORUN"));
    addProgram(QStringLiteral("Spring"), QStringLiteral("Program.PRG"));
    writeFile(root() + QStringLiteral("/Spring/Clipvane.prj"));
    addProgram(QStringLiteral("bare"));
    QVERIFY(QDir(root()).mkpath(QStringLiteral("organising")));
    addProgram(QStringLiteral("organising/inside"));
    writeFile(root() + QStringLiteral("/file.prg"));

    // Expected: lower-case _autorun is absent while _AUTORUN is listed. organising holds no script
    // and is absent, and its inside program is not reached by a listing of the root alone.
    // file.prg is a file, not a folder. The name sort ignores case and puts '_' first.
    ProgramList list;
    scanPrograms(list, root(), QString(), QString(), ListMode::Replace);
    sortProgramList(list, static_cast<int>(ProgramSort::Name));
    QCOMPARE(listedNames(list), (QStringList{QStringLiteral("_AUTORUN"), QStringLiteral("bare"),
                                             QStringLiteral("Spring")}));
    // Spring holds Clipvane.prj, with different case from bare's missing project, and it still
    // counts as a project.
    QCOMPARE(list.items[2].hasProject, 1);
    QCOMPARE(list.items[1].hasProject, 0);
    const QDateTime written =
        QFileInfo(root() + QStringLiteral("/Spring/Program.PRG")).lastModified().toUTC();
    QCOMPARE(list.items[2].prgWritten, written);
    // The stored time is compared with the UTC modification time and must itself be marked UTC, so
    // the date sort and the text never mix time zones.
    QCOMPARE(list.items[2].prgWritten.timeSpec(), Qt::UTC);

    // A new listing replaces the old one; an appended one adds to it.
    scanPrograms(list, root() + QStringLiteral("/organising"), QString(), QString(),
                 ListMode::Replace);
    QCOMPARE(listedNames(list), QStringList{QStringLiteral("inside")});
    scanPrograms(list, root() + QStringLiteral("/organising"), QString(), QString(),
                 ListMode::Append);
    // Append adds inside a second time, so repeated folders are not merged and the count goes from
    // 1 to 2.
    QCOMPARE(list.count(), 2);
}

void ProgramStoreTest::search()
{
    for (const char* name : {"Cab", "ABX", "áB", "xyz", "2024/Cab", "2024/nab/prg", "2024/other"})
        addProgram(QString::fromUtf8(name));
    QVERIFY(QDir(root()).mkpath(QStringLiteral("2024/nab")));
    ProgramDirs dirs;
    buildProgramTree(dirs, root());

    ProgramList list;
    // The match is made on the program's own folder name, ignoring a-z case. 2024\\Cab is found,
    // but 2024\\nab\\prg is not, although "nab" is in its path. áB is not found because á is not
    // a.
    searchPrograms(list, dirs, root(), QStringLiteral("ab"));
    const QStringList found = listedNames(list);
    QCOMPARE(
        QSet<QString>(found.begin(), found.end()),
        (QSet<QString>{QStringLiteral("Cab"), QStringLiteral("ABX"), QStringLiteral("2024\\Cab")}));

    // By name the result is ordered by the folder names alone, wherever they lie: the
    // two Cab programs compare equal and come after ABX.
    sortProgramList(list, static_cast<int>(ProgramSort::Name));
    const QStringList sorted = listedNames(list);
    QCOMPARE(sorted[0], QStringLiteral("ABX"));
    QCOMPARE(QSet<QString>(sorted.begin() + 1, sorted.end()),
             (QSet<QString>{QStringLiteral("Cab"), QStringLiteral("2024\\Cab")}));
    QCOMPARE(compareProgramInfo(static_cast<int>(ProgramSort::Name), list.items[1], list.items[2]),
             0);

    // An empty search text leaves the list empty, dropping the three results above rather than
    // keeping them.
    searchPrograms(list, dirs, root(), QString());
    QCOMPARE(list.count(), 0);
}

void ProgramStoreTest::windowFlag_data()
{
    QTest::addColumn<QList<int>>("enabled");
    QTest::addColumn<int>("multiWindow");

    // multiWindow is 1 when any of WIN records 1 to 3 is enabled. Record 0 alone, or none at all,
    // gives 0.
    QTest::newRow("first only") << QList<int>{0} << 0;
    QTest::newRow("none") << QList<int>{} << 0;
    QTest::newRow("second") << QList<int>{0, 1} << 1;
    QTest::newRow("third") << QList<int>{2} << 1;
    QTest::newRow("fourth") << QList<int>{3} << 1;
}

void ProgramStoreTest::windowFlag()
{
    QFETCH(QList<int>, enabled);
    QFETCH(int, multiWindow);
    addProgram(QStringLiteral("p"));
    writeFile(root() + QStringLiteral("/p/program.xml"), programXml("d", enabled));
    ProgramList list;
    scanPrograms(list, root(), QString(), QString(), ListMode::Replace);
    QCOMPARE(list.count(), 1);
    QCOMPARE(int(list.items[0].multiWindow), multiWindow);
}

void ProgramStoreTest::descriptions()
{
    // program.txt: Windows-1250 bytes, line breaks kept.
    addProgram(QStringLiteral("txt"));
    writeFile(root() + QStringLiteral("/txt/program.txt"), "Prvn\xED\r\ndruh\xE1\r\n\xE8tvrt\xE1");
    // program.xml wins over program.txt and may hold any script; it is cut at 99.
    addProgram(QStringLiteral("xml"));
    // 98 letters plus three Cyrillic letters make 101 characters. The cut at 99 keeps the 98
    // letters and one Ж, counted in characters, not UTF-8 bytes. The upper-case PROGRAM.XML name
    // is still found.
    const QString longDesc = QString(98, QLatin1Char('a')) + QStringLiteral("ЖЖЖ");
    writeFile(root() + QStringLiteral("/xml/PROGRAM.XML"), programXml(longDesc.toUtf8(), {0}));
    writeFile(root() + QStringLiteral("/xml/program.txt"), "ignored");
    // A description ends at a NUL byte; none at all is empty.
    addProgram(QStringLiteral("nul"));
    // The NUL is at byte 6, so only "before" survives. The file is named Program.txt, so this name
    // is matched without regard to case too.
    writeFile(root() + QStringLiteral("/nul/Program.txt"), QByteArray("before\0after", 12));
    addProgram(QStringLiteral("none"));
    // A program.xml without the program's record describes nothing.
    addProgram(QStringLiteral("other"));
    writeFile(root() + QStringLiteral("/other/program.xml"),
              "<?xml version=\"1.0\" "
              "encoding=\"utf-8\"?>\r\n<OTHER>\r\n\t<DESC>x</DESC>\r\n</OTHER>\r\n");

    ProgramList list;
    scanPrograms(list, root(), QString(), QString(), ListMode::Replace);
    sortProgramList(list, static_cast<int>(ProgramSort::Name));
    // Sorted by name, items 0 to 4 are none, nul, other, txt, xml; the checks below use these
    // positions.
    QCOMPARE(listedNames(list),
             (QStringList{QStringLiteral("none"), QStringLiteral("nul"), QStringLiteral("other"),
                          QStringLiteral("txt"), QStringLiteral("xml")}));
    QCOMPARE(list.items[0].description.str(), QString());
    QCOMPARE(list.items[1].description.str(), QStringLiteral("before"));
    QCOMPARE(list.items[2].description.str(), QString());
    QCOMPARE(list.items[3].description.str(), QStringLiteral("První\r\ndruhá\r\nčtvrtá"));
    QCOMPARE(list.items[4].description.str(), longDesc.left(99));

    // Only the first 399 bytes of program.txt are read.
    writeFile(root() + QStringLiteral("/none/program.txt"), QByteArray(500, 'z'));
    ProgramXmlTAG xml;
    // A return of 0 here means no program.xml was involved. The tests give 1 only where a
    // program.xml exists but yields nothing: a folder in unreadableXml, a link to /dev/zero, or a
    // damaged file in hostileDescriptionFiles. With no XML, WIN[1] stays disabled.
    QCOMPARE(readProgramDescription(root(), QStringLiteral("none"), xml), 0);
    QCOMPARE(xml.DESC.size(), 399);
    QCOMPARE(xml.WIN[1].ENABLE, 0);
}

void ProgramStoreTest::descriptionsOfDevicesAndPipesAreNotRead()
{
    // A pipe no one writes would block the listing; a link to /dev/zero would never end.
    addProgram(QStringLiteral("pipe"));
    QCOMPARE(
        ::mkfifo(QFile::encodeName(root() + QStringLiteral("/pipe/program.txt")).constData(), 0600),
        0);
    addProgram(QStringLiteral("zero"));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), root() + QStringLiteral("/zero/program.xml")));
    ProgramXmlTAG xml;
    QCOMPARE(readProgramDescription(root(), QStringLiteral("pipe"), xml), 0);
    QCOMPARE(xml.DESC.str(), QString());
    // The /dev/zero link counts as an unusable program.xml and returns 1. The fifo returns 0 with
    // an empty description, so neither file is read to its end.
    QCOMPARE(readProgramDescription(root(), QStringLiteral("zero"), xml), 1);
    ProgramList list;
    scanPrograms(list, root(), QString(), QString(), ListMode::Replace);
    // Both programs are still listed, so a bad description file never drops its program.
    QCOMPARE(list.count(), 2);
}

void ProgramStoreTest::hostileDescriptionFiles_data()
{
    clipvane::test::addHostileRows();
}

void ProgramStoreTest::hostileDescriptionFiles()
{
    QFETCH(clipvane::test::Hostile, kind);
    // program.xml in one program, program.txt in another; neither blocks nor reads
    // without end. A description larger than 1 MB is damaged; of program.txt only the
    // first bytes are ever read, whatever its size.
    addProgram(QStringLiteral("x"));
    addProgram(QStringLiteral("t"));
    QVERIFY(clipvane::test::makeHostile(kind, root() + QStringLiteral("/x/program.xml"),
                                        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                        "<LUMATILE6_PROGRAM>\r\n\t<DESC>Popis</DESC>\r\n"
                                        "</LUMATILE6_PROGRAM>\r\n",
                                        2 * 1024 * 1024));
    QVERIFY(clipvane::test::makeHostile(kind, root() + QStringLiteral("/t/program.txt"), "Popis",
                                        8LL * 1024 * 1024 * 1024));
    // Only FutureDated and Binary files are readable in every run. NoAccess is readable only when
    // the helper reports that the process reads everything. A readable Binary file still gives an
    // empty description, so only the other readable kinds expect "Popis".
    const bool readable =
        kind == clipvane::test::Hostile::FutureDated || kind == clipvane::test::Hostile::Binary ||
        (kind == clipvane::test::Hostile::NoAccess && clipvane::test::readsEverything());
    const QString expected =
        readable && kind != clipvane::test::Hostile::Binary ? QStringLiteral("Popis") : QString();
    ProgramXmlTAG xml;
    // 2 MiB is given for program.xml, above the 1 MB limit, and 8 GiB for program.txt. Reading
    // program.txt always returns 0, and for Huge its description is still "Popis", since only its
    // first bytes are read.
    QCOMPARE(readProgramDescription(root(), QStringLiteral("x"), xml), readable ? 0 : 1);
    QCOMPARE(xml.DESC.str(), expected);
    QCOMPARE(readProgramDescription(root(), QStringLiteral("t"), xml), 0);
    QCOMPARE(xml.DESC.str(),
             kind == clipvane::test::Hostile::Huge ? QStringLiteral("Popis") : expected);
    ProgramList list;
    scanPrograms(list, root(), QString(), QString(), ListMode::Replace);
    QCOMPARE(list.count(), 2);
}

void ProgramStoreTest::unreadableXml()
{
    addProgram(QStringLiteral("p"));
    writeFile(root() + QStringLiteral("/p/program.txt"), "text");
    // program.xml is a folder, so it exists but cannot be read. program.txt is then not used in
    // its place, and the stale DESC is cleared rather than kept.
    QVERIFY(QDir(root()).mkpath(QStringLiteral("p/program.xml"))); // exists, cannot be read
    ProgramXmlTAG xml;
    xml.DESC = QStringLiteral("stale");
    QCOMPARE(readProgramDescription(root(), QStringLiteral("p"), xml), 1);
    QCOMPARE(xml.DESC.str(), QString());

    ProgramList list;
    scanPrograms(list, root(), QString(), QString(), ListMode::Replace);
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.items[0].description.str(), QString());
    QCOMPARE(list.items[0].multiWindow, 0);
}

void ProgramStoreTest::listCapacity()
{
    for (int i = 0; i < 600; ++i) {
        addProgram(QStringLiteral("a/p%1").arg(i));
        addProgram(QStringLiteral("b/p%1").arg(i));
    }
    ProgramList list;
    // 600 programs from a fit. Since the next append must end at exactly kCapacity, the capacity
    // lies above 600 and at most 1,200.
    scanPrograms(list, root() + QStringLiteral("/a"), QString(), QString(), ListMode::Replace);
    QCOMPARE(list.count(), 600);
    // Appending stops at the capacity, however many folders follow.
    scanPrograms(list, root() + QStringLiteral("/b"), QString(), QString(), ListMode::Append);
    QCOMPARE(list.count(), ProgramList::kCapacity);
    scanPrograms(list, root() + QStringLiteral("/b"), QString(), QString(), ListMode::Append);
    QCOMPARE(list.count(), ProgramList::kCapacity);

    ProgramDirs dirs;
    buildProgramTree(dirs, root());
    // "P" matches every p-numbered program in both folders, ignoring case: 1,200 hits, cut at
    // kCapacity.
    searchPrograms(list, dirs, root(), QStringLiteral("P"));
    QCOMPARE(list.count(), ProgramList::kCapacity);
}

void ProgramStoreTest::compare_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<ProgramInfoTAG>("a");
    QTest::addColumn<ProgramInfoTAG>("b");
    QTest::addColumn<int>("sign");

    const int byName = static_cast<int>(ProgramSort::Name);
    const int byDate = static_cast<int>(ProgramSort::Date);
    const QDateTime t(QDate(2024, 5, 1), QTime(10, 30, 5), Qt::UTC);
    // The name key orders c before č and č before D, so č sorts between c and d and case does not
    // count.
    QTest::newRow("c before č") << byName << program(QStringLiteral("c"))
                                << program(QStringLiteral("č")) << -1;
    QTest::newRow("č before d") << byName << program(QStringLiteral("č"))
                                << program(QStringLiteral("D")) << -1;
    QTest::newRow("case ignored") << byName << program(QStringLiteral("abc"))
                                  << program(QStringLiteral("ABC")) << 0;
    // Only the part after the last backslash is compared: "alfa" against "beta".
    QTest::newRow("folder part ignored")
        << byName << program(QStringLiteral("zima\\alfa")) << program(QStringLiteral("beta")) << -1;
    QTest::newRow("newer first") << byDate << program(QStringLiteral("a"), t.addSecs(60))
                                 << program(QStringLiteral("b"), t) << -1;
    QTest::newRow("older last") << byDate << program(QStringLiteral("a"), t.addDays(-400))
                                << program(QStringLiteral("b"), t) << 1;
    // The date key has minute resolution. t+54 s is 10:30:59 and t−5 s is 10:30:00, the same
    // minute, so the result is 0. t+55 s is 10:31:00, one minute later than 10:30:59, so the newer
    // one comes first.
    QTest::newRow("same minute") << byDate << program(QStringLiteral("a"), t.addSecs(54))
                                 << program(QStringLiteral("b"), t.addSecs(-5)) << 0;
    QTest::newRow("next minute by a second")
        << byDate << program(QStringLiteral("a"), t.addSecs(55))
        << program(QStringLiteral("b"), t.addSecs(54)) << -1;
    // A key that is neither Name nor Date compares as equal, whatever the values differ in.
    QTest::newRow("other key") << 2 << program(QStringLiteral("a"), t)
                               << program(QStringLiteral("b"), t.addDays(1)) << 0;
}

void ProgramStoreTest::compare()
{
    QFETCH(int, key);
    QFETCH(ProgramInfoTAG, a);
    QFETCH(ProgramInfoTAG, b);
    QFETCH(int, sign);
    const auto signOf = [](int v) { return (v > 0) - (v < 0); };
    // Swapping the arguments must flip the sign, so the comparison stays consistent when the list
    // is sorted.
    QCOMPARE(signOf(compareProgramInfo(key, a, b)), sign);
    QCOMPARE(signOf(compareProgramInfo(key, b, a)), -sign);

    // The text is day.month.year and hours:minutes. Seconds are dropped, not rounded: 07:03:59
    // shows as 07:03.
    QCOMPARE(programDateText(program(QStringLiteral("x"),
                                     QDateTime(QDate(2024, 5, 1), QTime(7, 3, 59), Qt::UTC))),
             QStringLiteral("01.05.2024 07:03"));
}

void ProgramStoreTest::typeAhead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");

    QTest::newRow("first letter") << QStringLiteral("b") << 1;
    QTest::newRow("case ignored") << QStringLiteral("B") << 1;
    QTest::newRow("between names") << QStringLiteral("ca") << 2;
    QTest::newRow("č after c") << QStringLiteral("č") << 3;
    QTest::newRow("beyond the last") << QStringLiteral("zz") << 3;
    QTest::newRow("empty") << QString() << 0;
}

void ProgramStoreTest::typeAhead()
{
    QFETCH(QString, text);
    QFETCH(int, row);
    ProgramList list;
    // The names are in name order. The expected row is the first name that is not before the text;
    // for example, "ca" falls between beta and cesta and gives 2. Text past the last name gives
    // the last row, empty text gives row 0, and an empty list gives -1.
    for (const char* name : {"alfa", "beta", "cesta", "čas"})
        list.items.append(program(QString::fromUtf8(name)));
    QCOMPARE(typeAheadRow(list, text), row);
    QCOMPARE(typeAheadRow(ProgramList(), text), -1);
}

void ProgramStoreTest::deleteRefusesNamesOutsideTheRoot()
{
    RecordingShell shell;
    for (const QString& name :
         {QString(), QStringLiteral(".."), QStringLiteral("a\\..\\.."), QStringLiteral("/etc")})
        QVERIFY2(!deleteProgram(root(), name, shell), qPrintable(name));
    QVERIFY(shell.trashed.isEmpty());

    // The folder need not exist here, because the recording shell reports success. The accepted
    // name is turned into an absolute path under the root, with '/' separators.
    QVERIFY(deleteProgram(root(), QStringLiteral("2024\\jaro"), shell));
    QCOMPARE(shell.trashed,
             QStringList{QDir(root()).absoluteFilePath(QStringLiteral("2024/jaro"))});
}

void ProgramStoreTest::deleteMovesTheFolderToTrash()
{
    QTemporaryDir trashHome;
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    // Pointing XDG_DATA_HOME at a temporary folder puts the system trash under trashHome/Trash,
    // away from the user's own trash.
    qputenv("XDG_DATA_HOME", trashHome.path().toUtf8());
    addProgram(QStringLiteral("2024/jaro"));
    writeFile(root() + QStringLiteral("/2024/jaro/clipvane.prj"));

    SystemShell shell;
    const bool deleted = deleteProgram(root(), QStringLiteral("2024\\jaro"), shell);
    // The variable is restored before any QVERIFY, since a failing check returns at once and would
    // leave it redirected.
    qputenv("XDG_DATA_HOME", oldHome);
    QVERIFY(deleted);
    QVERIFY(!QFileInfo::exists(root() + QStringLiteral("/2024/jaro")));
    QVERIFY(QFileInfo::exists(root() + QStringLiteral("/2024")));
    // The whole folder is moved with its contents, while its parent 2024 is kept.
    QVERIFY(QFileInfo::exists(trashHome.path() + QStringLiteral("/Trash/files/jaro/clipvane.prj")));

    // Nothing left to delete: a failure, reported as such.
    QVERIFY(!deleteProgram(root(), QStringLiteral("2024\\jaro"), shell));
}

// The tests run without a GUI application. The .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(ProgramStoreTest)
#include "tst_programstore.moc"
