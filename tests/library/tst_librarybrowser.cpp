// The library browser on a real data folder and cache: the tree and its "." rule, which
// files a folder lists and in what order, the cells and the highlight of the list, the
// selection with its preview file, and the library search.
#include "library/FilePropsCache.h"
#include "library/LibraryBrowser.h"
#include "platform/Shell.h"

#include "FixedClock.h"
#include "RecordingShell.h"
#include "ScriptedPrompt.h"
#include "WorkingFolder.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace clipvane;
using clipvane::test::FixedClock;
using clipvane::test::RecordingShell;
using clipvane::test::ScriptedPrompt;

namespace {

// Creates any missing parent folders, then writes a one-byte file. A failed open marks the running
// test as failed, but QVERIFY2 only returns from this helper, so the caller carries on.
void writeFile(const QString& path)
{
    // mkpath builds every missing level, so a key such as "A\\B\\deep.avi" can be written in one
    // call.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("x");
}

// Sets only the modification time, in whole seconds since the epoch, so the library's time checks
// see an exact age. A non-zero return from utimensat fails the test.
void setModified(const QString& path, const QDateTime& when)
{
    // The first entry is the access time, which UTIME_OMIT leaves unchanged. The second is the
    // modification time, with its nanoseconds set to zero.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(when.toSecsSinceEpoch()), 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Builds a valid video record. The defaults give the cell texts "1280 x 720", "12.50" and "25.00",
// and every field not set here keeps its default value.
FilePropsTAG video(quint32 width = 1280, quint32 height = 720, double time = 12.5)
{
    FilePropsTAG p;
    p.TYPE = kTypeVideo;
    p.VALID = 1;
    p.WIDTH = width;
    p.HEIGHT = height;
    p.TIME = time;
    p.FPS = 25.0;
    return p;
}

// A valid picture record has no time and no frame rate, so those two cells stay empty.
FilePropsTAG picture(quint32 width = 800, quint32 height = 600)
{
    FilePropsTAG p;
    p.TYPE = kTypePicture;
    p.VALID = 1;
    p.WIDTH = width;
    p.HEIGHT = height;
    return p;
}

// Keeps the listing order, so comparing the result also checks how the files were sorted.
QStringList names(const QList<FileInfoTAG>& files)
{
    QStringList out;
    for (const FileInfoTAG& f : files)
        out << f.name.str();
    return out;
}

} // namespace

// Each test gets a new working folder with an empty "data" folder. The fixed clock makes every age
// measured from nowLocal exact.
class LibraryBrowserTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init before each test function and cleanup after it.
    void init();
    void cleanup();
    void treeIsPreOrderWithoutDotFolders();
    void folderListsOnlyItsOwnMeasuredFiles();
    void czechOrder();
    void highlight_data();
    void highlight();
    void highlightReadsTheFileTime();
    void cells_data();
    void cells();
    void selectionAndPreview();
    void treeRefreshKeepsTheSelectedFolder();
    void treeSelectionListsTheNewFolder();
    void search_data();
    void search();

private:
    // A media file in the data folder with a cache record (none when `props` is null).
    void addFile(const QString& key, const FilePropsTAG* props);
    QString dataFolder() const { return m_dir->filePath(QStringLiteral("data")); }

    // Created in init and released in cleanup, so no test sees files left by another.
    std::unique_ptr<test::ScopedWorkingFolder> m_dir;
    // Highlight ages are counted back from this clock's nowLocal, not from the real time.
    FixedClock m_clock{QDateTime(QDate(2024, 3, 10), QTime(12, 0))};
};

void LibraryBrowserTest::init()
{
    m_dir = std::make_unique<test::ScopedWorkingFolder>();
    QVERIFY(m_dir->isValid());
    // The data folder exists even when a test adds no files, so listing it always succeeds.
    QVERIFY(QDir().mkpath(dataFolder()));
}

void LibraryBrowserTest::cleanup()
{
    m_dir.reset();
}

// Keys separate folders with backslashes, as in "A\\inner.avi". Passing a null props leaves the
// file without a cache record, which is how a file that was never measured is built.
void LibraryBrowserTest::addFile(const QString& key, const FilePropsTAG* props)
{
    writeFile(dataFolder() + QLatin1Char('/') + keyToLocal(key));
    // The record is saved under the key, not under the local path.
    if (props)
        QVERIFY(saveFileProps(key, *props));
}

// Dot folders are left out of the tree, and so is a link that leads back to a folder already on
// the path.
void LibraryBrowserTest::treeIsPreOrderWithoutDotFolders()
{
    for (const char* folder : {"A/B/C", "A/.cache", ".hidden/D", "E"})
        QVERIFY(QDir(dataFolder()).mkpath(QString::fromLatin1(folder)));
    // A linked folder is listed like any folder; a link to a folder above it (a loop) is
    // not listed at all.
    QVERIFY(
        QFile::link(dataFolder() + QStringLiteral("/A"), dataFolder() + QStringLiteral("/link")));
    // "up" inside A/B points back at A. It is not listed under A, and it is not listed under the
    // linked copy "link" either.
    QVERIFY(
        QFile::link(dataFolder() + QStringLiteral("/A"), dataFolder() + QStringLiteral("/A/B/up")));

    const QList<treeItemTAG> tree = buildLibraryTree(dataFolder());
    QStringList paths;
    for (const treeItemTAG& entry : tree)
        paths << entry.path.str();
    // The tree holds the root plus seven folders: A, A\B, A\B\C, E, link, link\B and link\B\C.
    QCOMPARE(tree.size(), 8);
    // The root has an empty path and parent -1, and its node text is "DATA".
    QCOMPARE(tree[0].path.str(), QString());
    QCOMPARE(tree[0].parent, -1);
    QCOMPARE(libraryTreeNodeText(tree[0]), QStringLiteral("DATA"));
    // A set is compared here because the order of the siblings is checked on its own further down.
    QCOMPARE(QSet<QString>(paths.begin() + 1, paths.end()),
             (QSet<QString>{QStringLiteral("A"), QStringLiteral("A\\B"), QStringLiteral("A\\B\\C"),
                            QStringLiteral("E"), QStringLiteral("link"), QStringLiteral("link\\B"),
                            QStringLiteral("link\\B\\C")}));
    // Pre-order: each folder comes right after its parent's earlier entries, and its
    // parent index names its parent.
    for (qsizetype i = 1; i < tree.size(); ++i) {
        // The parent path is everything before the last backslash. For example, "A\\B\\C" gives
        // "A\\B", and "A" gives the empty path of the root.
        const QString path = tree[i].path;
        const qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
        const QString parentPath = cut < 0 ? QString() : path.left(cut);
        // A parent index always points to an earlier entry, which is what pre-order requires.
        QVERIFY(tree[i].parent >= 0 && tree[i].parent < i);
        QCOMPARE(tree[tree[i].parent].path.str(), parentPath);
    }
    // In pre-order, A's subtree follows A directly: A\B at a+1 and A\B\C at a+2.
    const qsizetype a = paths.indexOf(QStringLiteral("A"));
    QCOMPARE(paths.indexOf(QStringLiteral("A\\B")), a + 1);
    QCOMPARE(paths.indexOf(QStringLiteral("A\\B\\C")), a + 2);
    // A node's text is the whole relative path.
    QCOMPARE(libraryTreeNodeText(tree[a + 2]), QStringLiteral("A\\B\\C"));

    // Siblings in Czech collation order, whatever order the file system keeps.
    for (const char* folder : {"E/d", "E/č", "E/b", "E/c", "E/Ch", "E/á"})
        QVERIFY(QDir(dataFolder()).mkpath(QString::fromUtf8(folder)));
    // Only the children of E are collected, with the "E\\" prefix cut off.
    QStringList siblings;
    for (const treeItemTAG& entry : buildLibraryTree(dataFolder())) {
        if (entry.path.str().startsWith(QStringLiteral("E\\")))
            siblings << entry.path.str().mid(2);
    }
    // á sorts among the a's and č comes after c. "Ch" is a letter of its own after h, so with no h
    // present it comes last, after d.
    QCOMPARE(siblings,
             (QStringList{QStringLiteral("á"), QStringLiteral("b"), QStringLiteral("c"),
                          QStringLiteral("č"), QStringLiteral("d"), QStringLiteral("Ch")}));

    // A data folder that cannot be listed is a lone root.
    QCOMPARE(buildLibraryTree(m_dir->filePath(QStringLiteral("missing"))).size(), 1);
}

// Only files that have a record are listed, and a listing does not go down into subfolders.
void LibraryBrowserTest::folderListsOnlyItsOwnMeasuredFiles()
{
    const FilePropsTAG v = video();
    addFile(QStringLiteral("top.avi"), &v);
    addFile(QStringLiteral("unmeasured.avi"), nullptr);
    addFile(QStringLiteral("A\\inner.avi"), &v);
    addFile(QStringLiteral("A\\B\\deep.avi"), &v);

    // The empty subfolder stands for the data folder itself. unmeasured.avi has no record, so only
    // top.avi is listed.
    QCOMPARE(names(listLibraryFiles(dataFolder(), QString())),
             QStringList{QStringLiteral("top.avi")});
    const QList<FileInfoTAG> inA = listLibraryFiles(dataFolder(), QStringLiteral("A"));
    QCOMPARE(names(inA), QStringList{QStringLiteral("inner.avi")});
    // The record loaded for the listing equals the one addFile saved.
    QCOMPARE(inA[0].props, v);
    // The time is in local time, the same kind of value as the clock's nowLocal that the highlight
    // compares it with.
    QCOMPARE(inA[0].modified.timeSpec(), Qt::LocalTime);
    QCOMPARE(names(listLibraryFiles(dataFolder(), QStringLiteral("A\\B"))),
             QStringList{QStringLiteral("deep.avi")});
}

// Czech order for file names. "c.avi" sorts before "C2.avi", and "ch.avi" comes after "h.avi".
void LibraryBrowserTest::czechOrder()
{
    const FilePropsTAG v = video();
    for (const char* name : {"d.avi", "ch.avi", "č.avi", "h.avi", "C2.avi", "c.avi"})
        addFile(QString::fromUtf8(name), &v);
    // Case is ignored, č follows c, and ch is a letter of its own after h.
    QCOMPARE(
        names(listLibraryFiles(dataFolder(), QString())),
        (QStringList{QStringLiteral("c.avi"), QStringLiteral("C2.avi"), QStringLiteral("č.avi"),
                     QStringLiteral("d.avi"), QStringLiteral("h.avi"), QStringLiteral("ch.avi")}));
}

// A file is highlighted while its age is below days × 86400 seconds. For a window of 7, that is
// 604800 s: 601200 s (6 days 23 hours) is inside it, while exactly 604800 s is not.
void LibraryBrowserTest::highlight_data()
{
    QTest::addColumn<quint32>("days");
    QTest::addColumn<qint64>("ageSeconds");
    QTest::addColumn<bool>("highlighted");

    const qint64 day = 86400;
    // A window of zero days turns the highlight off, even for a file changed at this very moment.
    QTest::newRow("off") << 0u << qint64(0) << false;
    QTest::newRow("6 days 23 hours of 7") << 7u << 6 * day + 23 * 3600 << true;
    QTest::newRow("exactly 7 days of 7") << 7u << 7 * day << false;
    QTest::newRow("1 second short of a day of 1") << 1u << day - 1 << true;
    QTest::newRow("a day of 1") << 1u << day << false;
    // A negative age means a modification time three days ahead of the clock, and such a file is
    // still highlighted.
    QTest::newRow("future") << 1u << -3 * day << true;
    QTest::newRow("old") << 7u << 400 * day << false;
}

void LibraryBrowserTest::highlight()
{
    QFETCH(quint32, days);
    QFETCH(qint64, ageSeconds);
    QFETCH(bool, highlighted);
    FileInfoTAG file;
    // Only the modification time is set, because nothing else of the file takes part in the
    // highlight.
    file.modified = m_clock.nowLocal().addSecs(-ageSeconds);
    QCOMPARE(isRecentLibraryFile(file, days, m_clock), highlighted);
}

// Here the ages come from the files' real modification times, read while the folder is listed.
void LibraryBrowserTest::highlightReadsTheFileTime()
{
    const FilePropsTAG v = video();
    addFile(QStringLiteral("new.avi"), &v);
    addFile(QStringLiteral("old.avi"), &v);
    const QDateTime now = m_clock.nowLocal();
    // 601200 s before now, which falls inside the 7-day window.
    setModified(dataFolder() + QStringLiteral("/new.avi"), now.addSecs(-(6 * 86400 + 23 * 3600)));
    // Exactly seven days old is on the boundary, and the boundary is not highlighted.
    setModified(dataFolder() + QStringLiteral("/old.avi"), now.addDays(-7));

    // The folder and the window are set before the tree is built. Building the tree lists the
    // root, and files() reads that listing.
    LibraryBrowser browser(m_clock);
    browser.setDataFolder(dataFolder());
    browser.setHighlightDays(7);
    browser.buildLibraryTree();
    QCOMPARE(names(browser.files()),
             (QStringList{QStringLiteral("new.avi"), QStringLiteral("old.avi")}));
    // A recent row gets the pale yellow qRgb(255, 255, 192). Other rows, and rows past the end of
    // the list, get no colour.
    QCOMPARE(browser.libraryColourHook(0), std::optional<QRgb>(qRgb(255, 255, 192)));
    QCOMPARE(browser.libraryColourHook(1), std::nullopt);
    QCOMPARE(browser.libraryColourHook(2), std::nullopt); // beyond the list
}

// The seven columns are: name, "W x H", length with two decimals, frame rate, size with spaces
// between groups of thousands, description and category. Icons: column 0 shows the type, column 1
// shows sound, column 2 shows nothing.
void LibraryBrowserTest::cells_data()
{
    QTest::addColumn<FilePropsTAG>("props");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("icons");

    // The length 65.125 is shown as "65.12".
    FilePropsTAG withSound = video(1920, 1080, 65.125);
    // 1234567 bytes are shown as "1 234 567".
    withSound.FSIZE = 1234567;
    withSound.IS_AUDIO = 1;
    withSound.DESCRIPTION = QStringLiteral("Zimní spot");
    withSound.KATEGORY = QStringLiteral("Reklama");
    QTest::newRow("video with sound")
        << withSound << QStringList{QStringLiteral("f"),         QStringLiteral("1920 x 1080"),
                                    QStringLiteral("65.12"),     QStringLiteral("25.00"),
                                    QStringLiteral("1 234 567"), QStringLiteral("Zimní spot"),
                                    QStringLiteral("Reklama")}
        << QList<int>{IconVideo, IconAudio, NoIcon};

    // A record that is not valid blanks the four measurement columns. Description and category are
    // still shown, the type icon becomes IconNotValid, and the sound icon is kept.
    FilePropsTAG invalid = withSound;
    invalid.VALID = 0;
    QTest::newRow("not valid") << invalid << QStringList{QStringLiteral("f"),
                                                         QString(),
                                                         QString(),
                                                         QString(),
                                                         QString(),
                                                         QStringLiteral("Zimní spot"),
                                                         QStringLiteral("Reklama")}
                               << QList<int>{IconNotValid, IconAudio, NoIcon};

    // IS_AUDIO stays at its default, so the sound column shows no icon.
    FilePropsTAG pic = picture();
    pic.FSIZE = 999;
    QTest::newRow("picture of 999 bytes") << pic
                                          << QStringList{QStringLiteral("f"),
                                                         QStringLiteral("800 x 600"),
                                                         QString(),
                                                         QString(),
                                                         QStringLiteral("999"),
                                                         QString(),
                                                         QString()}
                                          << QList<int>{IconPicture, NoIcon, NoIcon};

    // 999 is shown without a separator and 1000 as "1 000", so grouping begins at four digits.
    pic.FSIZE = 1000;
    QTest::newRow("picture of 1000 bytes") << pic
                                           << QStringList{QStringLiteral("f"),
                                                          QStringLiteral("800 x 600"),
                                                          QString(),
                                                          QString(),
                                                          QStringLiteral("1 000"),
                                                          QString(),
                                                          QString()}
                                           << QList<int>{IconPicture, NoIcon, NoIcon};

    FilePropsTAG largest = video();
    // The largest 32-bit unsigned value is shown as four groups: "4 294 967 295".
    largest.FSIZE = 4294967295u;
    QTest::newRow("largest size") << largest
                                  << QStringList{QStringLiteral("f"),
                                                 QStringLiteral("1280 x 720"),
                                                 QStringLiteral("12.50"),
                                                 QStringLiteral("25.00"),
                                                 QStringLiteral("4 294 967 295"),
                                                 QString(),
                                                 QString()}
                                  << QList<int>{IconVideo, NoIcon, NoIcon};
}

// All kLibraryColumnCount columns are read, while icons are checked only for the columns listed in
// the data row.
void LibraryBrowserTest::cells()
{
    QFETCH(FilePropsTAG, props);
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, icons);
    FileInfoTAG file;
    // The name alone is the first column's text.
    file.name = QStringLiteral("f");
    file.props = props;
    QStringList shown;
    for (int column = 0; column < kLibraryColumnCount; ++column)
        shown << libraryCellText(file, column);
    QCOMPARE(shown, texts);
    for (int column = 0; column < icons.size(); ++column)
        QCOMPARE(libraryCellIcon(file, column), icons[column]);
    // Column 4 is the size in bytes.
    QCOMPARE(libraryColumns()[4].header, QStringLiteral("Délka [B]"));
}

void LibraryBrowserTest::selectionAndPreview()
{
    const FilePropsTAG v = video();
    const FilePropsTAG p = picture();
    FilePropsTAG broken = video();
    broken.VALID = 0;
    addFile(QStringLiteral("A\\a.avi"), &v);
    addFile(QStringLiteral("A\\b.png"), &p);
    addFile(QStringLiteral("A\\c.avi"), &broken);

    LibraryBrowser browser(m_clock);
    browser.setDataFolder(dataFolder());
    browser.buildLibraryTree();
    // Tree index 1 is "A", the only folder. The call returns true for an index inside the tree and
    // lists that folder.
    QVERIFY(browser.onLibraryTreeSelChanged(1));
    QCOMPARE(browser.currentSubfolder(), QStringLiteral("A"));
    QCOMPARE(browser.currentFolder(), dataFolder() + QStringLiteral("/A"));

    // The first row is selected by the listing; a video previews its thumbnail.
    const LibrarySelection& s = browser.selection();
    QCOMPARE(s.row, 0);
    QCOMPARE(s.name, QStringLiteral("A\\a.avi"));
    QCOMPARE(s.path, dataFolder() + QStringLiteral("/A/a.avi"));
    // A video's preview is its thumbnail in the cache: the key with slashes and ".png" added.
    QCOMPARE(s.previewPath, QStringLiteral("CACHE/A/a.avi.png"));
    QCOMPARE(s.record.props, v);
    QCOMPARE(s.shownName, QStringLiteral("a.avi"));

    // A picture previews itself.
    browser.onLibraryItemChanged(1);
    QCOMPARE(s.name, QStringLiteral("A\\b.png"));
    // A picture's preview is its own file in the data folder.
    QCOMPARE(s.previewPath, dataFolder() + QStringLiteral("/A/b.png"));

    // A file that could not be measured keeps nothing of the file before it.
    browser.onLibraryItemChanged(2);
    QCOMPARE(s.row, 2);
    QCOMPARE(s.record.props, broken);
    QCOMPARE(s.shownName, QStringLiteral("c.avi"));
    QVERIFY(s.name.isEmpty());
    QVERIFY(s.path.isEmpty());
    QVERIFY(s.previewPath.isEmpty());

    // Losing the selection empties everything but the name shown beside the list.
    browser.onLibraryItemChanged(0);
    // Clearing after row 0 resets row to -1 and resets the record to its default. shownName keeps
    // "a.avi".
    browser.clearSelection();
    QCOMPARE(s.row, -1);
    QVERIFY(s.name.isEmpty());
    QCOMPARE(s.record.props, FilePropsTAG());
    QCOMPARE(s.shownName, QStringLiteral("a.avi"));

    // At the top level the key is the file name alone.
    addFile(QStringLiteral("top.png"), &p);
    QVERIFY(browser.onLibraryTreeSelChanged(0));
    QCOMPARE(s.name, QStringLiteral("top.png"));
    QCOMPARE(s.path, dataFolder() + QStringLiteral("/top.png"));

    // The play button opens the selected file, and nothing without one; a desktop that
    // cannot open it is said to.
    RecordingShell shell;
    ScriptedPrompt prompt;
    // The first open succeeds, so nothing is reported.
    browser.openSelectedFile(shell, prompt);
    QVERIFY(prompt.records.isEmpty());
    shell.openSucceeds = false;
    // When the open fails, one message with the caption "Chyba" and openFailedText for the path is
    // shown.
    browser.openSelectedFile(shell, prompt);
    QCOMPARE(prompt.records.size(), 1);
    QCOMPARE(prompt.records[0].caption, QStringLiteral("Chyba"));
    QCOMPARE(prompt.records[0].text, openFailedText(dataFolder() + QStringLiteral("/top.png")));
    browser.clearSelection();
    // With no selection nothing is opened, so the shell saw exactly two opens of the same file.
    browser.openSelectedFile(shell, prompt);
    QCOMPARE(shell.opened, QStringList(2, dataFolder() + QStringLiteral("/top.png")));
}

// A refresh reports whether the tree changed, and it finds the selected folder again by its path,
// not by its index.
void LibraryBrowserTest::treeRefreshKeepsTheSelectedFolder()
{
    QVERIFY(QDir(dataFolder()).mkpath(QStringLiteral("b")));
    LibraryBrowser browser(m_clock);
    browser.setDataFolder(dataFolder());
    browser.buildLibraryTree();
    QVERIFY(browser.onLibraryTreeSelChanged(1));
    QCOMPARE(browser.currentSubfolder(), QStringLiteral("b"));

    // Nothing new: the tree is as it was, the folder listed again.
    QVERIFY(!browser.refreshLibraryTree());
    QCOMPARE(browser.currentTreeIndex(), 1);

    // A folder before it in Czech order: the tree changes, "b" stays selected.
    QVERIFY(QDir(dataFolder()).mkpath(QStringLiteral("a")));
    QVERIFY(browser.refreshLibraryTree());
    QCOMPARE(browser.currentSubfolder(), QStringLiteral("b"));
    // "a" is inserted before "b", so the same folder moves from index 1 to index 2.
    QCOMPARE(browser.currentTreeIndex(), 2);

    // The selected folder gone: the root is selected.
    QVERIFY(QDir(dataFolder()).rmdir(QStringLiteral("b")));
    QVERIFY(browser.refreshLibraryTree());
    // The selected folder no longer exists, so the selection falls back to the root at index 0.
    QCOMPARE(browser.currentTreeIndex(), 0);
    QCOMPARE(browser.currentSubfolder(), QString());
}

void LibraryBrowserTest::treeSelectionListsTheNewFolder()
{
    const FilePropsTAG v = video();
    addFile(QStringLiteral("root.avi"), &v);
    QVERIFY(QDir(dataFolder()).mkpath(QStringLiteral("empty")));

    LibraryBrowser browser(m_clock);
    browser.setDataFolder(dataFolder());
    browser.buildLibraryTree();
    // Building the tree lists the root, which holds one file, and selects row 0.
    QCOMPARE(browser.rowCount(), 1);
    QCOMPARE(browser.selection().row, 0);

    // An empty folder leaves nothing selected.
    QVERIFY(browser.onLibraryTreeSelChanged(1));
    QCOMPARE(browser.rowCount(), 0);
    QCOMPARE(browser.selection().row, -1);
    QVERIFY(browser.selection().name.isEmpty());
    // The tree holds only the root and "empty", so index 2 is refused.
    QVERIFY(!browser.onLibraryTreeSelChanged(2));
    // A row outside the list shows empty text and no icon.
    QCOMPARE(browser.libraryDisplayHook(0, 0).text, QString());
    QCOMPARE(browser.libraryDisplayHook(0, 0).icon, int(NoIcon));

    // While the folders are missing the list is not refreshed.
    browser.setFoldersMissing(true);
    // The tree selection still succeeds, but while the folders are flagged missing the list keeps
    // its old, empty rows.
    QVERIFY(browser.onLibraryTreeSelChanged(0));
    QCOMPARE(browser.rowCount(), 0);
    browser.setFoldersMissing(false);
    // Once the flag is cleared, an explicit refresh lists the root again.
    browser.refreshLibraryList();
    QCOMPARE(browser.rowCount(), 1);
    QCOMPARE(browser.libraryDisplayHook(0, 0).text, QStringLiteral("root.avi"));
    QCOMPARE(browser.libraryDisplayHook(0, 0).icon, int(IconVideo));
}

// The rows are alfa.avi, Beta.avi and Čapek.png, at 0, 1 and 2 in Czech order. The search ignores
// case and matches anywhere in the name.
void LibraryBrowserTest::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");

    QTest::newRow("case ignored") << QStringLiteral("BET") << 1;
    // Beta at row 1, which is selected, also contains "a", yet the answer is row 0, so the search
    // starts at the top.
    QTest::newRow("first of several") << QStringLiteral("a") << 0;
    QTest::newRow("inside the name") << QStringLiteral("pek") << 2;
    QTest::newRow("accented letter, other case") << QStringLiteral("čap") << 2;
    QTest::newRow("extension") << QStringLiteral(".PNG") << 2;
    QTest::newRow("no match") << QStringLiteral("xyz") << -1;
    // Empty text matches the first row.
    QTest::newRow("empty") << QString() << 0;
}

void LibraryBrowserTest::search()
{
    QFETCH(QString, text);
    QFETCH(int, row);
    const FilePropsTAG v = video();
    for (const char* name : {"alfa.avi", "Beta.avi", "Čapek.png"})
        addFile(QString::fromUtf8(name), &v);
    LibraryBrowser browser(m_clock);
    browser.setDataFolder(dataFolder());
    browser.buildLibraryTree();
    // Starting from row 1 shows both outcomes: a match moves the selection, and no match leaves it
    // at row 1.
    browser.onLibraryItemChanged(1);

    QCOMPARE(browser.search(text), row);
    // Without a match the selection stays where it was.
    QCOMPARE(browser.selection().row, row < 0 ? 1 : row);
}

// Runs the tests with a core application only, without a GUI.
QTEST_GUILESS_MAIN(LibraryBrowserTest)
#include "tst_librarybrowser.moc"
