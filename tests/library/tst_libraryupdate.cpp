// The library update pass over a real folder tree: what is measured, what survives a
// re-measure, freshness at full time precision, the clean-up through a sandboxed trash,
// folders reached through symbolic links, the progress it reports and a stop asked
// through it. Videos and pictures are measured by a scripted probe, except where the
// parallel pass is compared with the one-job pass: there the real probe measures small
// videos made by the ffmpeg tool.
#include "library/FilePropsCache.h"
#include "library/FileSystem.h"
#include "library/LibraryBrowser.h"
#include "library/LibraryUpdate.h"
#include "library/MediaProbe.h"
#include "platform/ProgressSink.h"
#include "platform/Shell.h"

#include "RecordingShell.h"
#include "TestFiles.h"
#include "WorkingFolder.h"

#include <QtTest>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

using namespace clipvane;
using clipvane::test::writeFile;

namespace {

class ScriptedProbe final : public MediaProbe {
public:
    int videoCalls = 0;
    int pictureCalls = 0;
    bool videoFails = false;
    bool writeThumbnail = true;
    bool thumbnailDangles = false; // the thumbnail is a link to nothing: its time cannot be set
    ProbeResult videoResult{30.0, 1280, 720, 25.0, 1};

    int probeVideo(const QString&, const QString& thumbnailPath, ProbeResult& result) override
    {
        ++videoCalls;
        if (videoFails)
            return -5;
        result = videoResult;
        if (thumbnailDangles)
            QFile::link(thumbnailPath + QStringLiteral(".nowhere"), thumbnailPath);
        else if (writeThumbnail && !thumbnailPath.isEmpty()) {
            QFile png(thumbnailPath);
            if (png.open(QIODevice::WriteOnly))
                png.write("png");
        }
        return 0;
    }
    DecodedPicture decodePicture(const QString& path) override
    {
        ++pictureCalls;
        if (path.endsWith(QStringLiteral("broken.png")))
            return {};
        return {true, QImage(), 640, 480};
    }
};

class RecordingProgress final : public ProgressSink {
public:
    QString title;
    QStringList line1;
    QStringList line2;
    QList<int> positions;
    int range = -1;
    bool closed = false;
    int cancelAfterFiles = -1; // asks to stop once this many files were announced

    void open(const QString& t) override { title = t; }
    void setLine1(const QString& text) override { line1.append(text); }
    void setLine2(const QString& text) override { line2.append(text); }
    void setRange(int maximum) override { range = maximum; }
    void setPos(int position) override { positions.append(position); }
    void hideCancel() override {}
    void close() override { closed = true; }
    bool cancelRequested() override
    {
        return cancelAfterFiles >= 0 && line2.size() >= cancelAfterFiles;
    }
};

timespec modified(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

// Sets a modification time with a fraction of a second that milliseconds cannot carry.
void setModified(const QString& path, qint64 seconds, long nanoseconds)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

bool sameTime(const QString& a, const QString& b)
{
    const timespec ta = modified(a);
    const timespec tb = modified(b);
    return ta.tv_sec == tb.tv_sec && ta.tv_nsec == tb.tv_nsec;
}

// What a cache folder holds: relative path -> bytes and modification time in nanoseconds.
using CacheSnapshot = QMap<QString, std::pair<QByteArray, qint64>>;

CacheSnapshot snapshotOf(const QString& root)
{
    CacheSnapshot files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const timespec time = modified(path);
        files.insert(QDir(root).relativeFilePath(path),
                     {file.readAll(), qint64(time.tv_sec) * 1000000000 + time.tv_nsec});
    }
    return files;
}

// Runs the ffmpeg tool on a lavfi source; `output` is the file, its options before it.
bool makeClip(const QString& source, const QStringList& options, const QString& output)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(output).path());
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(ffmpeg, QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                      QStringLiteral("-nostdin"), QStringLiteral("-y"),
                                      QStringLiteral("-f"), QStringLiteral("lavfi"),
                                      QStringLiteral("-i"), source} +
                              options + QStringList{output});
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

} // namespace

class LibraryUpdateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void walkModes();
    void linkedFoldersAreWalkedOnce();
    void linkFanOutIsWalkedOncePerFolder();
    void pseudoFileSystemsAreNeverEntered();
    void walksAreBounded();
    void freshnessAtFullPrecision();
    void unstampedFilesAreReported();
    void measuresNewFilesOnce();
    void remeasureKeepsUserFields();
    void failuresAndMissingThumbnails();
    void cleanupMovesOrphansToTrash();
    void cleanupSkippedWithoutDataFolder();
    void cleanupKeepsWhatTheUserTyped();
    void cleanupSkippedForEmptyOrUnreadableData_data();
    void cleanupSkippedForEmptyOrUnreadableData();
    void unrecordedFilesAreListedAndNamed();
    void namesTheScriptCannotCarryAreRefused();
    void progressCounter();
    void progressScale_data();
    void progressScale();
    void stopKeepsRecordsAndSkipsCleanup();
    void parallelPassWritesWhatOneJobWrites();
    void sizeAbove4GiB();

private:
    LibraryUpdateSummary pass(RecordingProgress* progress = nullptr, bool pathsInvalid = false,
                              MediaProbe* probe = nullptr, int jobs = 0);
    QString data(const QString& rel) const
    {
        return m_dir->filePath(QStringLiteral("data/") + rel);
    }
    QString cache(const QString& rel) const
    {
        return m_dir->filePath(QStringLiteral("CACHE/") + rel);
    }

    std::unique_ptr<test::ScopedWorkingFolder> m_dir;
    std::unique_ptr<QTemporaryDir> m_trashHome;
    ScriptedProbe m_probe;
    SystemShell m_shell;
};

void LibraryUpdateTest::initTestCase()
{
    // The real trash, inside a sandbox.
    m_trashHome = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", m_trashHome->path().toUtf8());
}

void LibraryUpdateTest::init()
{
    m_dir = std::make_unique<test::ScopedWorkingFolder>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkpath(QStringLiteral("data"));
    m_probe = ScriptedProbe();
}

void LibraryUpdateTest::cleanup()
{
    m_dir.reset();
}

LibraryUpdateSummary LibraryUpdateTest::pass(RecordingProgress* progress, bool pathsInvalid,
                                             MediaProbe* probe, int jobs)
{
    LibraryUpdateContext context;
    context.dataFolder = m_dir->filePath(QStringLiteral("data"));
    context.pathsInvalid = pathsInvalid;
    context.probe = probe ? probe : &m_probe;
    context.shell = &m_shell;
    context.progress = progress;
    context.jobs = jobs;
    return updateLibrary(context);
}

void LibraryUpdateTest::walkModes()
{
    const QString root = m_dir->filePath(QStringLiteral("tree"));
    writeFile(root + QStringLiteral("/top.avi"));
    writeFile(root + QStringLiteral("/A/inner.png"));
    writeFile(root + QStringLiteral("/A/B/deep.txt"));
    writeFile(root + QStringLiteral("/.hidden/secret.avi"));
    writeFile(root + QStringLiteral("/.dotfile"));
    writeFile(root + QStringLiteral("/back\\slash.avi"));

    auto collect = [&](WalkMode mode) {
        QStringList seen;
        const int calls = walkDirectory(
            root, QString(),
            [&](const QString& name, const QString&, const QString& relDir) {
                seen.append(relDir.isEmpty() ? name : relDir + QLatin1Char('\\') + name);
            },
            mode);
        seen.sort();
        return std::make_pair(calls, seen);
    };
    using Result = std::pair<int, QStringList>;
    QCOMPARE(collect(WalkMode::Files),
             Result(2, {QStringLiteral(".dotfile"), QStringLiteral("top.avi")}));
    QCOMPARE(collect(WalkMode::Folders), Result(1, {QStringLiteral("A")}));
    QCOMPARE(collect(WalkMode::FilesDeep),
             Result(4, {QStringLiteral(".dotfile"), QStringLiteral("A\\B\\deep.txt"),
                        QStringLiteral("A\\inner.png"), QStringLiteral("top.avi")}));
    QCOMPARE(collect(WalkMode::FoldersDeep),
             Result(2, {QStringLiteral("A"), QStringLiteral("A\\B")}));

    // A sub-folder given as relDir, and a folder that cannot be listed.
    int calls = walkDirectory(
        root, QStringLiteral("A"), [](auto&&...) {}, WalkMode::FilesDeep);
    QCOMPARE(calls, 2);
    QCOMPARE(walkDirectory(
                 root + QStringLiteral("/none"), QString(), [](auto&&...) {}, WalkMode::Files),
             0);
}

void LibraryUpdateTest::linkedFoldersAreWalkedOnce()
{
    // data/share is a link to a media folder elsewhere; in there, "up" links to the
    // folder above it (not on the walk's path: entered once, and the share is not entered
    // again from there); data/A/loop links back to the data folder (on the path: never
    // entered).
    const QString outside = m_dir->filePath(QStringLiteral("outside"));
    writeFile(data(QStringLiteral("A/inner.png")));
    writeFile(outside + QStringLiteral("/media/clip.avi"));
    writeFile(outside + QStringLiteral("/media/sub/deep.png"));
    writeFile(outside + QStringLiteral("/other.png"));
    QVERIFY(QFile::link(outside + QStringLiteral("/media"), data(QStringLiteral("share"))));
    QVERIFY(QFile::link(outside, outside + QStringLiteral("/media/up")));
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("data")), data(QStringLiteral("A/loop"))));

    const auto collect = [&](const QString& relDir, WalkMode mode) {
        QStringList seen;
        walkDirectory(
            m_dir->filePath(QStringLiteral("data")), relDir,
            [&](const QString& name, const QString&, const QString& rel) {
                seen.append(rel.isEmpty() ? name : rel + QLatin1Char('\\') + name);
            },
            mode);
        seen.sort();
        return seen;
    };
    QCOMPARE(collect(QString(), WalkMode::FilesDeep),
             QStringList({QStringLiteral("A\\inner.png"), QStringLiteral("share\\clip.avi"),
                          QStringLiteral("share\\sub\\deep.png"),
                          QStringLiteral("share\\up\\other.png")}));
    QCOMPARE(collect(QString(), WalkMode::FoldersDeep),
             QStringList({QStringLiteral("A"), QStringLiteral("share"),
                          QStringLiteral("share\\sub"), QStringLiteral("share\\up")}));
    // A walk that starts below the root knows the folders above it.
    QCOMPARE(collect(QStringLiteral("A"), WalkMode::Folders), QStringList());
    QCOMPARE(collect(QStringLiteral("share\\up"), WalkMode::Folders), QStringList());

    // Their files are measured under the link's name, and the clean-up keeps them.
    LibraryUpdateSummary summary = pass();
    QCOMPARE(summary.filesSeen, 4);
    QCOMPARE(summary.videosMeasured + summary.picturesMeasured, 4);
    QVERIFY(QFileInfo::exists(cache(QStringLiteral("share/clip.avi.xml"))));
    QVERIFY(QFileInfo::exists(cache(QStringLiteral("share/up/other.png.xml"))));
    summary = pass();
    QCOMPARE(summary.videosMeasured + summary.picturesMeasured, 0);
    QCOMPARE(summary.cacheFilesTrashed + summary.cacheFilesNotTrashed, 0);
}

void LibraryUpdateTest::linkFanOutIsWalkedOncePerFolder()
{
    // Each level links twice to the next: 2^12 paths to the last level, 13 real folders.
    const QString levels = m_dir->filePath(QStringLiteral("levels"));
    constexpr int kLevels = 12;
    for (int level = 0; level <= kLevels; ++level)
        writeFile(levels + QStringLiteral("/%1/clip%1.avi").arg(level));
    for (int level = 0; level < kLevels; ++level) {
        for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")})
            QVERIFY(QFile::link(levels + QStringLiteral("/%1").arg(level + 1),
                                levels + QStringLiteral("/%1/").arg(level) + name));
    }
    QVERIFY(QFile::link(levels + QStringLiteral("/0"), data(QStringLiteral("top"))));

    int files = 0;
    int folders = 0;
    walkDirectory(
        m_dir->filePath(QStringLiteral("data")), QString(), [&](auto&&...) { ++files; },
        WalkMode::FilesDeep);
    walkDirectory(
        m_dir->filePath(QStringLiteral("data")), QString(), [&](auto&&...) { ++folders; },
        WalkMode::FoldersDeep);
    QCOMPARE(files, kLevels + 1);
    QCOMPARE(folders, kLevels + 1);
    QCOMPARE(pass().filesSeen, kLevels + 1);
    // Each file recorded once, under the first path that reached it.
    QDirIterator records(cache(QString()), {QStringLiteral("*.xml")}, QDir::Files,
                         QDirIterator::Subdirectories);
    int recorded = 0;
    for (; records.hasNext(); records.next())
        ++recorded;
    QCOMPARE(recorded, kLevels + 1);
}

void LibraryUpdateTest::pseudoFileSystemsAreNeverEntered()
{
    // Links out of the data folder: to the kernel's views (a folder and a file there),
    // and to a real folder elsewhere, which keeps working.
    const QString dataFolder = m_dir->filePath(QStringLiteral("data"));
    const QString outside = m_dir->filePath(QStringLiteral("outside"));
    writeFile(data(QStringLiteral("A/inner.png")));
    writeFile(outside + QStringLiteral("/clip.avi"));
    QVERIFY(QFile::link(outside, data(QStringLiteral("real"))));
    QVERIFY(QFile::link(QStringLiteral("/proc"), data(QStringLiteral("p"))));
    QVERIFY(QFile::link(QStringLiteral("/proc/self/status"), data(QStringLiteral("status.avi"))));
    if (QFileInfo(QStringLiteral("/sys/kernel")).isDir())
        QVERIFY(QFile::link(QStringLiteral("/sys"), data(QStringLiteral("s"))));
    QVERIFY(isPseudoFileSystem(QStringLiteral("/proc")));
    QVERIFY(!isPseudoFileSystem(dataFolder));

    const auto collect = [&](const QString& relDir, WalkMode mode) {
        QStringList seen;
        walkDirectory(
            dataFolder, relDir,
            [&](const QString& name, const QString&, const QString& rel) {
                seen.append(rel.isEmpty() ? name : rel + QLatin1Char('\\') + name);
            },
            mode);
        seen.sort();
        return seen;
    };
    QCOMPARE(collect(QString(), WalkMode::FilesDeep),
             QStringList({QStringLiteral("A\\inner.png"), QStringLiteral("real\\clip.avi")}));
    QCOMPARE(collect(QString(), WalkMode::Folders),
             QStringList({QStringLiteral("A"), QStringLiteral("real")}));
    QCOMPARE(collect(QString(), WalkMode::Files), QStringList());
    // Asked for directly (a tree node, a listing), the pseudo folder lists nothing.
    QCOMPARE(collect(QStringLiteral("p"), WalkMode::Files), QStringList());

    // The library's tree and the update pass use the same walk.
    QStringList tree;
    for (const treeItemTAG& entry : buildLibraryTree(dataFolder))
        tree.append(entry.path.str());
    QCOMPARE(tree, QStringList({QString(), QStringLiteral("A"), QStringLiteral("real")}));
    const LibraryUpdateSummary summary = pass();
    QCOMPARE(summary.filesSeen, 2);
    QCOMPARE(summary.tooManyEntries, 0);
}

void LibraryUpdateTest::walksAreBounded()
{
    // Five entries: three files and a folder holding one.
    const QString dataFolder = m_dir->filePath(QStringLiteral("data"));
    for (const QString& name : {QStringLiteral("a.avi"), QStringLiteral("b.avi"),
                                QStringLiteral("c.png"), QStringLiteral("F/d.png")})
        writeFile(data(name));

    int calls = 0;
    WalkBudget enough(5);
    walkDirectory(
        dataFolder, QString(), [&](auto&&...) { ++calls; }, WalkMode::FilesDeep, &enough);
    QCOMPARE(calls, 4);
    QVERIFY(!enough.spent());
    WalkBudget tooFew(4);
    walkDirectory(
        dataFolder, QString(), [](auto&&...) {}, WalkMode::FilesDeep, &tooFew);
    QVERIFY(tooFew.spent());
    // The tree's levels share one budget.
    WalkBudget forTree(1);
    buildLibraryTree(dataFolder, &forTree);
    QVERIFY(forTree.spent());

    // A library above the bound is refused as a whole, with the bound named.
    LibraryUpdateContext context;
    context.dataFolder = dataFolder;
    context.probe = &m_probe;
    context.shell = &m_shell;
    context.mostEntries = 4;
    const LibraryUpdateSummary refused = updateLibrary(context);
    QCOMPARE(refused.tooManyEntries, 4);
    QCOMPARE(refused.videosMeasured + refused.picturesMeasured, 0);
    QVERIFY(refused.cleanupSkipped);
    QVERIFY(!QFileInfo::exists(cache(QStringLiteral("a.avi.xml"))));
    QVERIFY(walkTooLargeText(kMostWalkEntries).contains(QStringLiteral("více než 200000 ")));
    context.mostEntries = 5;
    const LibraryUpdateSummary whole = updateLibrary(context);
    QCOMPARE(whole.tooManyEntries, 0);
    QCOMPARE(whole.videosMeasured + whole.picturesMeasured, 4);
}

void LibraryUpdateTest::freshnessAtFullPrecision()
{
    const QString media = data(QStringLiteral("a.avi"));
    const QString reference = cache(QStringLiteral("a.avi.png"));
    writeFile(media);
    QCOMPARE(isFresh(media, reference), Freshness::Stale); // no reference
    QCOMPARE(isFresh(data(QStringLiteral("none")), reference), Freshness::Missing);
    // Nothing happens to a missing reference or from a missing media file; a reference
    // that is there but takes no time (a link to nothing) is told apart.
    const Result<void, StampFailure> noTarget = stampLike(media, reference);
    QVERIFY(!noTarget);
    QCOMPARE(noTarget.kind(), StampFailure::Missing);
    const QString dangling = cache(QStringLiteral("dangling.png"));
    QVERIFY(QDir().mkpath(QFileInfo(dangling).path()));
    QVERIFY(QFile::link(cache(QStringLiteral("nowhere")), dangling));
    const Result<void, StampFailure> notSet = stampLike(media, dangling);
    QVERIFY(!notSet);
    QCOMPARE(notSet.kind(), StampFailure::NotSet);
    QVERIFY(!notSet.reason().isEmpty());
    writeFile(reference);
    const Result<void, StampFailure> noMedia = stampLike(data(QStringLiteral("none")), reference);
    QVERIFY(!noMedia);
    QCOMPARE(noMedia.kind(), StampFailure::Missing);
    setModified(media, 1700000000, 123456789);
    setModified(reference, 1700000000, 123000000); // equal to the millisecond only
    QCOMPARE(isFresh(media, reference), Freshness::Stale);
    QVERIFY(stampLike(media, reference));
    QCOMPARE(isFresh(media, reference), Freshness::Fresh);
    QVERIFY(sameTime(media, reference));
}

void LibraryUpdateTest::unstampedFilesAreReported()
{
    writeFile(data(QStringLiteral("v.avi")));
    m_probe.thumbnailDangles = true;
    const LibraryUpdateSummary summary = pass();
    // Written but not stamped: not counted as measured, named with the reason.
    QCOMPARE(summary.videosMeasured, 0);
    QCOMPARE(summary.cacheWriteFailures.size(), 1);
    const CacheWriteFailure& failure = summary.cacheWriteFailures[0];
    QCOMPARE(failure.path, thumbnailPath(QStringLiteral("v.avi")));
    QCOMPARE(failure.key, QStringLiteral("v.avi"));
    QVERIFY(!failure.reason.isEmpty());
    QVERIFY(!failure.record); // the record itself was written

    // The video was not taken for fresh: the next pass measures it again.
    m_probe.thumbnailDangles = false;
    const LibraryUpdateSummary again = pass();
    QCOMPARE(again.videosMeasured, 1);
    QVERIFY(again.cacheWriteFailures.isEmpty());
    QCOMPARE(m_probe.videoCalls, 2);
}

void LibraryUpdateTest::measuresNewFilesOnce()
{
    writeFile(data(QStringLiteral("A/b.avi")), QByteArray(1000, 'v'));
    writeFile(data(QStringLiteral("x.PNG")), QByteArray(77, 'p'));
    writeFile(data(QStringLiteral("x.jpeg")));
    writeFile(data(QStringLiteral("notes.txt")));
    setModified(data(QStringLiteral("A/b.avi")), 1600000000, 987654321);

    LibraryUpdateSummary summary = pass();
    QCOMPARE(summary.filesSeen, 4);
    QCOMPARE(summary.videosMeasured, 1);
    QCOMPARE(summary.picturesMeasured, 1);

    FilePropsTAG video;
    QVERIFY(loadFileProps(QStringLiteral("A\\b.avi"), video));
    QCOMPARE(video.TYPE, kTypeVideo);
    QCOMPARE(video.VALID, 1u);
    QCOMPARE(video.FSIZE, 1000u);
    QCOMPARE(video.WIDTH, 1280u);
    QCOMPARE(video.HEIGHT, 720u);
    QCOMPARE(video.TIME, 30.0);
    QCOMPARE(video.FPS, 25.0);
    QCOMPARE(video.IS_AUDIO, 1u);
    QVERIFY(sameTime(data(QStringLiteral("A/b.avi")), cache(QStringLiteral("A/b.avi.xml"))));
    QVERIFY(sameTime(data(QStringLiteral("A/b.avi")), cache(QStringLiteral("A/b.avi.png"))));

    FilePropsTAG picture;
    QVERIFY(loadFileProps(QStringLiteral("x.PNG"), picture));
    QCOMPARE(picture.TYPE, kTypePicture);
    QCOMPARE(picture.VALID, 1u);
    QCOMPARE(picture.WIDTH, 640u);
    QCOMPARE(picture.FSIZE, 77u);
    QVERIFY(!QFileInfo::exists(cache(QStringLiteral("x.jpeg.xml"))));
    QVERIFY(!QFileInfo::exists(cache(QStringLiteral("notes.txt.xml"))));

    // An unchanged library measures nothing.
    summary = pass();
    QCOMPARE(summary.videosMeasured + summary.picturesMeasured, 0);
    QCOMPARE(m_probe.videoCalls, 1);
    QCOMPARE(m_probe.pictureCalls, 1);
}

void LibraryUpdateTest::remeasureKeepsUserFields()
{
    writeFile(data(QStringLiteral("v.avi")));
    writeFile(data(QStringLiteral("p.png")));
    pass();

    FilePropsTAG video;
    static_cast<void>(loadFileProps(QStringLiteral("v.avi"), video));
    video.DESCRIPTION = QStringLiteral("Zimní kampaň");
    video.KATEGORY = QStringLiteral("Reklama");
    video.PROGRAM = 1;
    video.PRG_BEFORE = QStringLiteral("LIGHT 50\r\nWAIT 100");
    QVERIFY(saveFileProps(QStringLiteral("v.avi"), video));
    FilePropsTAG picture;
    static_cast<void>(loadFileProps(QStringLiteral("p.png"), picture));
    picture.TIME = 7.5; // a picture keeps the measurements it has
    picture.IS_AUDIO = 1;
    QVERIFY(saveFileProps(QStringLiteral("p.png"), picture));

    setModified(data(QStringLiteral("v.avi")), 1800000000, 5);
    setModified(data(QStringLiteral("p.png")), 1800000000, 5);
    m_probe.videoResult = ProbeResult{12.0, 640, 360, 30.0, 0};
    const LibraryUpdateSummary summary = pass();
    QCOMPARE(summary.videosMeasured, 1);
    QCOMPARE(summary.picturesMeasured, 1);

    static_cast<void>(loadFileProps(QStringLiteral("v.avi"), video));
    QCOMPARE(video.DESCRIPTION.str(), QStringLiteral("Zimní kampaň"));
    QCOMPARE(video.KATEGORY.str(), QStringLiteral("Reklama"));
    QCOMPARE(video.PROGRAM, quint8(1));
    QCOMPARE(video.PRG_BEFORE.str(), QStringLiteral("LIGHT 50\r\nWAIT 100"));
    QCOMPARE(video.TIME, 12.0);
    QCOMPARE(video.WIDTH, 640u);
    QCOMPARE(video.IS_AUDIO, 0u);
    static_cast<void>(loadFileProps(QStringLiteral("p.png"), picture));
    QCOMPARE(picture.TIME, 7.5);
    QCOMPARE(picture.IS_AUDIO, 1u);
}

void LibraryUpdateTest::failuresAndMissingThumbnails()
{
    writeFile(data(QStringLiteral("bad.avi")));
    writeFile(data(QStringLiteral("broken.png")));
    m_probe.videoFails = true;
    pass();
    FilePropsTAG video;
    static_cast<void>(loadFileProps(QStringLiteral("bad.avi"), video));
    QCOMPARE(video.VALID, 0u);
    QCOMPARE(video.WIDTH, 0u);
    QCOMPARE(video.TIME, 0.0);
    FilePropsTAG picture;
    static_cast<void>(loadFileProps(QStringLiteral("broken.png"), picture));
    QCOMPARE(picture.TYPE, kTypePicture);
    QCOMPARE(picture.VALID, 0u);

    // Without a thumbnail a video is measured at every pass; a broken picture is not.
    m_probe.videoFails = false;
    m_probe.writeThumbnail = false;
    pass();
    pass();
    QCOMPARE(m_probe.videoCalls, 3);
    QCOMPARE(m_probe.pictureCalls, 1);
    static_cast<void>(loadFileProps(QStringLiteral("bad.avi"), video));
    QCOMPARE(video.VALID, 1u);

    // A changed video whose new first frame cannot be taken keeps no thumbnail of its
    // old content, so it is not taken for fresh.
    writeFile(data(QStringLiteral("good.avi")));
    m_probe.writeThumbnail = true;
    pass();
    QVERIFY(QFileInfo::exists(cache(QStringLiteral("good.avi.png"))));
    setModified(data(QStringLiteral("good.avi")), 1900000000, 0);
    m_probe.writeThumbnail = false;
    const int calls = m_probe.videoCalls;
    pass();
    QVERIFY(!QFileInfo::exists(cache(QStringLiteral("good.avi.png"))));
    pass();
    QCOMPARE(m_probe.videoCalls, calls + 2); // good.avi at both passes
}

void LibraryUpdateTest::cleanupMovesOrphansToTrash()
{
    writeFile(data(QStringLiteral("A/b.avi")));
    writeFile(data(QStringLiteral("keep.png")));
    pass();
    writeFile(cache(QStringLiteral("notes.txt")));
    writeFile(cache(QStringLiteral("A/README")));
    QVERIFY(QFile::remove(data(QStringLiteral("A/b.avi"))));

    const LibraryUpdateSummary summary = pass();
    QCOMPARE(summary.cacheFilesTrashed, 2);
    QVERIFY(!QFileInfo::exists(cache(QStringLiteral("A/b.avi.xml"))));
    QVERIFY(!QFileInfo::exists(cache(QStringLiteral("A/b.avi.png"))));
    QVERIFY(QFileInfo::exists(cache(QStringLiteral("keep.png.xml"))));
    QVERIFY(QFileInfo::exists(cache(QStringLiteral("notes.txt"))));
    QVERIFY(QFileInfo::exists(cache(QStringLiteral("A/README"))));
    QVERIFY(QFileInfo(cache(QStringLiteral("A"))).isDir()); // emptied folders stay

    // They are in the sandboxed trash, not lost.
    const QDir trash(m_trashHome->filePath(QStringLiteral("Trash/files")));
    QVERIFY(trash.entryList(QDir::Files).contains(QStringLiteral("b.avi.xml")));
    QVERIFY(trash.entryList(QDir::Files).contains(QStringLiteral("b.avi.png")));
}

void LibraryUpdateTest::cleanupSkippedWithoutDataFolder()
{
    writeFile(data(QStringLiteral("v.avi")));
    pass();
    QVERIFY(QDir(m_dir->filePath(QStringLiteral("data"))).removeRecursively());
    const LibraryUpdateSummary summary = pass();
    QVERIFY(summary.cleanupSkipped);
    QCOMPARE(summary.cacheFilesTrashed, 0);
    QVERIFY(QFileInfo::exists(cache(QStringLiteral("v.avi.xml"))));
}

void LibraryUpdateTest::cleanupKeepsWhatTheUserTyped()
{
    writeFile(data(QStringLiteral("A/b.avi")));
    writeFile(data(QStringLiteral("c.png")));
    writeFile(data(QStringLiteral("d.avi")));
    pass();
    // The user describes b.avi and gives c.png a category; d.avi holds measurements only.
    const auto type = [](const QString& key, auto edit) {
        FilePropsTAG record;
        QVERIFY(loadFileProps(key, record));
        edit(record);
        QVERIFY(saveFileProps(key, record));
        QVERIFY(stampLike(QFileInfo(QStringLiteral("data/") + QString(key).replace(u'\\', u'/'))
                              .absoluteFilePath(),
                          cacheRecordPath(key)));
    };
    type(QStringLiteral("A\\b.avi"),
         [](FilePropsTAG& r) { r.DESCRIPTION = QStringLiteral("Jarní akce"); });
    type(QStringLiteral("c.png"), [](FilePropsTAG& r) { r.KATEGORY = QStringLiteral("reklama"); });

    // The data folder switched to its subfolder "A": every key changes. (The shell
    // records what would go to the trash, by its path below the working folder.)
    test::RecordingShell shell;
    const auto passOver = [this, &shell](const QString& folder) {
        shell.trashed.clear();
        LibraryUpdateContext context;
        context.dataFolder = m_dir->filePath(folder);
        context.probe = &m_probe;
        context.shell = &shell;
        return updateLibrary(context);
    };
    const auto trashed = [&shell] {
        QStringList names;
        for (const QString& path : std::as_const(shell.trashed))
            names.append(path.mid(path.lastIndexOf(QStringLiteral("/CACHE/")) + 7));
        names.sort();
        return names;
    };
    LibraryUpdateSummary summary = passOver(QStringLiteral("data/A"));
    QCOMPARE(summary.cacheFilesKept, 3); // b.avi's record and thumbnail, c.png's record
    QCOMPARE(trashed(), (QStringList{QStringLiteral("d.avi.png"), QStringLiteral("d.avi.xml")}));
    QVERIFY(QFileInfo::exists(cache(QStringLiteral("A/b.avi.xml"))));
    QVERIFY(QFileInfo::exists(cache(QStringLiteral("A/b.avi.png"))));
    QVERIFY(QFileInfo::exists(cache(QStringLiteral("c.png.xml"))));
    QVERIFY(QFile::remove(cache(QStringLiteral("d.avi.xml")))); // as the trash would
    QVERIFY(QFile::remove(cache(QStringLiteral("d.avi.png"))));

    // Back to the first folder: the texts are there again, and b.avi needs no measuring.
    const int calls = m_probe.videoCalls;
    summary = passOver(QStringLiteral("data"));
    QCOMPARE(m_probe.videoCalls, calls + 1); // d.avi only
    FilePropsTAG record;
    QVERIFY(loadFileProps(QStringLiteral("A\\b.avi"), record));
    QCOMPARE(record.DESCRIPTION.str(), QStringLiteral("Jarní akce"));
    QCOMPARE(record.VALID, 1u);
    QVERIFY(loadFileProps(QStringLiteral("c.png"), record));
    QCOMPARE(record.KATEGORY.str(), QStringLiteral("reklama"));
    // The record "b.avi" made while "A" was the data folder holds measurements only.
    QCOMPARE(trashed(), (QStringList{QStringLiteral("b.avi.png"), QStringLiteral("b.avi.xml")}));
}

void LibraryUpdateTest::cleanupSkippedForEmptyOrUnreadableData_data()
{
    QTest::addColumn<bool>("unreadable");
    QTest::newRow("empty data folder") << false;
    QTest::newRow("unreadable data folder") << true;
}

void LibraryUpdateTest::cleanupSkippedForEmptyOrUnreadableData()
{
    QFETCH(bool, unreadable);
    writeFile(data(QStringLiteral("v.avi")));
    writeFile(data(QStringLiteral("p.png")));
    pass();
    const QString folder = m_dir->filePath(QStringLiteral("data"));
    if (unreadable) {
        // A disk whose mount point cannot be read, or a folder of another user.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::WriteOwner));
        if (QDir(folder).isReadable()) {
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
            QSKIP("this user reads every folder");
        }
    } else {
        // A disk that is not mounted leaves its mount point empty.
        QVERIFY(QFile::remove(data(QStringLiteral("v.avi"))));
        QVERIFY(QFile::remove(data(QStringLiteral("p.png"))));
    }
    const LibraryUpdateSummary summary = pass();
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(summary.cleanupSkipped);
    QCOMPARE(summary.cacheFilesTrashed, 0);
    QVERIFY(QFileInfo::exists(cache(QStringLiteral("v.avi.xml"))));
    QVERIFY(QFileInfo::exists(cache(QStringLiteral("v.avi.png"))));
    QVERIFY(QFileInfo::exists(cache(QStringLiteral("p.png.xml"))));
}

void LibraryUpdateTest::unrecordedFilesAreListedAndNamed()
{
    // A name of 255 bytes is a valid file, but its record name is longer than a file
    // name may be.
    const QString longName = QString(251, QLatin1Char('x')) + QStringLiteral(".avi");
    writeFile(data(longName));
    writeFile(data(QStringLiteral("ok.avi")));
    const LibraryUpdateSummary summary = pass();
    const QList<CacheWriteFailure> unrecorded = unrecordedFiles(summary);
    QCOMPARE(unrecorded.size(), 1);
    QCOMPARE(unrecorded[0].key, longName);
    QVERIFY(!unrecorded[0].reason.isEmpty());
    const QString text = unrecordedFilesText(unrecorded);
    QVERIFY2(text.contains(longName) && text.contains(unrecorded[0].reason), qPrintable(text));
    QCOMPARE(unrecordedFilesText({}), QString());

    // Listed, as a file that could not be measured, once the library knows of it.
    const QString folder = m_dir->filePath(QStringLiteral("data"));
    QCOMPARE(listLibraryFiles(folder, QString()).size(), 1);
    const QList<FileInfoTAG> files =
        listLibraryFiles(folder, QString(), RecordLoading::Now, QSet<QString>{longName});
    QCOMPARE(files.size(), 2);
    QCOMPARE(files[1].name.str(), longName);
    QCOMPARE(files[1].props.VALID, 0u);
    QCOMPARE(libraryCellIcon(files[1], 0), int(IconNotValid));
}

void LibraryUpdateTest::namesTheScriptCannotCarryAreRefused()
{
    // Linux allows CR, LF and '"' in names; the panel script does not.
    const QString injected = QStringLiteral("x\r\nWAIT 99999999\r\nAVI \"evil.png");
    const QString quoted = QStringLiteral("q\".avi");
    writeFile(data(injected));
    writeFile(data(quoted));
    writeFile(data(QStringLiteral("ok.png")));
    for (int round = 0; round < 2; ++round) {
        const LibraryUpdateSummary summary = pass();
        QCOMPARE(m_probe.pictureCalls, 1); // ok.png only, once
        QCOMPARE(m_probe.videoCalls, 0);
        const QList<CacheWriteFailure> refused = unrecordedFiles(summary);
        QCOMPARE(refused.size(), 2);
        for (const CacheWriteFailure& failure : refused) {
            QVERIFY(failure.refused);
            QCOMPARE(failure.reason, kScriptUnsafeNameReason);
        }
        QVERIFY(unrecordedFilesText(refused).contains(
            QStringLiteral("x\\x0d\\x0aWAIT 99999999\\x0d\\x0aAVI \"evil.png")));
    }
    // Listed, as not valid.
    const QList<FileInfoTAG> files =
        listLibraryFiles(m_dir->filePath(QStringLiteral("data")), QString());
    QCOMPARE(files.size(), 3);
    for (const FileInfoTAG& file : files)
        QCOMPARE(file.props.VALID, file.name.str() == QLatin1String("ok.png") ? 1u : 0u);
}

void LibraryUpdateTest::progressCounter()
{
    // Files of every kind count; the measured ones count when they are recorded.
    for (int i = 0; i < 250; ++i)
        writeFile(data(QStringLiteral("f%1.%2").arg(i).arg(i % 50 == 0 ? QStringLiteral("png")
                                                                       : QStringLiteral("txt"))));
    RecordingProgress progress;
    const LibraryUpdateSummary summary = pass(&progress);
    QCOMPARE(summary.filesSeen, 250);
    QCOMPARE(summary.picturesMeasured, 5);
    QCOMPARE(progress.title, QStringLiteral("Kontrola a aktualizace souborů"));
    QCOMPARE(progress.range, 250);
    QCOMPARE(progress.positions.size(), 250);
    QCOMPARE(progress.positions.first(), 1);
    QVERIFY(std::is_sorted(progress.positions.begin(), progress.positions.end()));
    QCOMPARE(progress.positions.last(), 250);
    QCOMPARE(progress.line1.first(), QStringLiteral("Aktualizuji soubor"));
    QCOMPARE(progress.line2.size(), 250);
    QVERIFY(progress.line2.contains(QStringLiteral("f17.txt")));
    QVERIFY(progress.closed);

    // With the folders flagged missing the pass does nothing at all.
    RecordingProgress untouched;
    const LibraryUpdateSummary none = pass(&untouched, true);
    QCOMPARE(none.filesSeen, 0);
    QVERIFY(untouched.title.isEmpty());
    QVERIFY(!untouched.closed);
}

void LibraryUpdateTest::progressScale_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("position");
    QTest::newRow("empty library") << 0 << 0 << 0 << 0;
    QTest::newRow("counted as is") << 7 << 250 << 250 << 7;
    QTest::newRow("widest range") << 65535 << 65535 << 65535 << 65535;
    QTest::newRow("scaled, last file") << 100000 << 100000 << 65535 << 65535;
    QTest::newRow("scaled, half") << 50000 << 100000 << 65535 << 32767;
    QTest::newRow("scaled, first file") << 1 << 100000 << 65535 << 0;
}

void LibraryUpdateTest::progressScale()
{
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(int, range);
    QFETCH(int, position);
    QCOMPARE(progressRangeFor(total), range);
    QCOMPARE(progressPositionFor(done, total), position);
}

void LibraryUpdateTest::stopKeepsRecordsAndSkipsCleanup()
{
    for (int i = 0; i < 10; ++i)
        writeFile(data(QStringLiteral("p%1.png").arg(i)));
    writeFile(cache(QStringLiteral("gone.png.xml"))); // its picture has gone

    RecordingProgress progress;
    progress.cancelAfterFiles = 3;
    LibraryUpdateSummary summary = pass(&progress);
    QVERIFY(summary.cancelled);
    QVERIFY(summary.cleanupSkipped);
    // The files announced before the stop are measured and recorded; no other.
    QCOMPARE(summary.filesSeen, 3);
    QCOMPARE(summary.picturesMeasured, 3);
    QCOMPARE(progress.positions.last(), 3);
    QVERIFY(progress.closed);
    int recorded = 0;
    for (const QString& name : progress.line2) {
        QVERIFY2(QFileInfo::exists(cache(name + QStringLiteral(".xml"))), qPrintable(name));
        ++recorded;
    }
    QCOMPARE(QDir(cache(QString())).entryList(QDir::Files).size(), recorded + 1);
    QVERIFY(QFileInfo::exists(cache(QStringLiteral("gone.png.xml"))));

    // The next full pass measures the rest and cleans up. (The trash is asked through a
    // recording shell: the working folder of this test is not the one absolutePath took.)
    test::RecordingShell shell;
    LibraryUpdateContext context;
    context.dataFolder = m_dir->filePath(QStringLiteral("data"));
    context.probe = &m_probe;
    context.shell = &shell;
    summary = updateLibrary(context);
    QVERIFY(!summary.cancelled);
    QCOMPARE(summary.picturesMeasured, 7);
    QCOMPARE(shell.trashed.size(), 1);
    QVERIFY(shell.trashed[0].endsWith(QStringLiteral("/CACHE/gone.png.xml")));
    for (int i = 0; i < 10; ++i)
        QVERIFY(QFileInfo::exists(cache(QStringLiteral("p%1.png.xml").arg(i))));
}

void LibraryUpdateTest::parallelPassWritesWhatOneJobWrites()
{
    // Clips of different sizes, lengths and containers in two folders; a damaged video
    // and an unreadable metafile among them; pictures and a text file.
    struct Clip {
        const char* name;
        const char* source;
        const char* options;
    };
    const Clip clips[] = {
        {"a/one.avi", "testsrc=size=96x64:rate=5:d=0.6", "-c:v mpeg4"},
        {"a/two.mp4", "testsrc2=size=128x72:rate=25:d=0.4", "-c:v mpeg4"},
        {"a/three.mkv", "smptebars=size=160x120:rate=10:d=0.8", "-c:v mpeg4"},
        {"b/four.avi", "testsrc=size=64x48:rate=15:d=1", "-c:v mpeg4"},
        {"b/five.mov", "mandelbrot=size=96x96:rate=5:end_pts=1", "-t 0.6 -c:v mpeg4"},
        {"six.mpg", "testsrc2=size=176x144:rate=25:d=0.4", "-c:v mpeg2video"},
    };
    for (const Clip& clip : clips) {
        QVERIFY2(makeClip(QString::fromLatin1(clip.source),
                          QString::fromLatin1(clip.options).split(QLatin1Char(' ')),
                          data(QString::fromLatin1(clip.name))),
                 clip.name);
    }
    writeFile(data(QStringLiteral("b/damaged.avi")), QByteArray(4096, '\x5a'));
    writeFile(data(QStringLiteral("b/text.wmf")), "not a metafile\n");
    writeFile(data(QStringLiteral("notes.txt")), "notes");
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(data(QStringLiteral("a/pic.png"))));
    QVERIFY(picture.save(data(QStringLiteral("pic.bmp"))));

    FfmpegMediaProbe probe;
    const LibraryUpdateSummary oneJob = pass(nullptr, false, &probe, 1);
    QVERIFY(QDir().rename(QStringLiteral("CACHE"), QStringLiteral("CACHE-one-job")));
    const LibraryUpdateSummary parallel = pass(nullptr, false, &probe, 4);

    QCOMPARE(parallel.videosMeasured, 7); // the damaged one too, as not valid
    QCOMPARE(parallel.picturesMeasured, 3);
    QCOMPARE(oneJob.videosMeasured, parallel.videosMeasured);
    QCOMPARE(oneJob.picturesMeasured, parallel.picturesMeasured);
    QVERIFY(parallel.cacheWriteFailures.isEmpty());

    const CacheSnapshot expected = snapshotOf(m_dir->filePath(QStringLiteral("CACHE-one-job")));
    const CacheSnapshot actual = snapshotOf(m_dir->filePath(QStringLiteral("CACHE")));
    QCOMPARE(actual.keys(), expected.keys());
    for (const QString& name : expected.keys()) {
        QVERIFY2(actual.value(name).first == expected.value(name).first, qPrintable(name));
        QVERIFY2(actual.value(name).second == expected.value(name).second, qPrintable(name));
    }
    QCOMPARE(expected.size(), 6 * 2 + 1 + 3); // records and thumbnails

    FilePropsTAG record;
    QVERIFY(loadFileProps(QStringLiteral("b\\damaged.avi"), record));
    QCOMPARE(record.VALID, 0u);
    QVERIFY(!QFileInfo::exists(cache(QStringLiteral("b/damaged.avi.png"))));
    QVERIFY(loadFileProps(QStringLiteral("b\\text.wmf"), record));
    QCOMPARE(record.VALID, 0u);
    QVERIFY(loadFileProps(QStringLiteral("a\\three.mkv"), record));
    QCOMPARE(record.VALID, 1u);
    QCOMPARE(record.WIDTH, 160u);
    QVERIFY(loadFileProps(QStringLiteral("b\\four.avi"), record));
    QCOMPARE(record.VALID, 1u);
    QCOMPARE(record.HEIGHT, 48u);
}

void LibraryUpdateTest::sizeAbove4GiB()
{
    const QString path = data(QStringLiteral("huge.avi"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (!f.resize((Q_INT64_C(1) << 32) + 12345)) // sparse: no disk space used
            QSKIP("the file system cannot hold a sparse file of 4 GiB");
    }
    pass();
    FilePropsTAG record;
    QVERIFY(loadFileProps(QStringLiteral("huge.avi"), record));
    QCOMPARE(record.FSIZE, 12345u);
}

QTEST_GUILESS_MAIN(LibraryUpdateTest)
#include "tst_libraryupdate.moc"
