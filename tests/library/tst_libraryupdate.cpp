// The library update pass over a real folder tree: what is measured, what survives a
// re-measure, freshness at full time precision, the clean-up through a sandboxed trash,
// and the progress it reports. Videos and pictures are measured by a scripted probe.
#include "library/FilePropsCache.h"
#include "library/FileSystem.h"
#include "library/LibraryUpdate.h"
#include "library/MediaProbe.h"
#include "platform/ProgressSink.h"
#include "platform/Shell.h"

#include "TestFiles.h"
#include "WorkingFolder.h"

#include <QtTest>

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
    ProbeResult videoResult{30.0, 1280, 720, 25.0, 1};

    int probeVideo(const QString&, const QString& thumbnailPath, ProbeResult& result) override
    {
        ++videoCalls;
        if (videoFails)
            return -5;
        result = videoResult;
        if (writeThumbnail && !thumbnailPath.isEmpty()) {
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

    void open(const QString& t) override { title = t; }
    void setLine1(const QString& text) override { line1.append(text); }
    void setLine2(const QString& text) override { line2.append(text); }
    void setRange(int maximum) override { range = maximum; }
    void setPos(int position) override { positions.append(position); }
    void hideCancel() override {}
    void close() override { closed = true; }
};

// Sets a modification time with a fraction of a second that milliseconds cannot carry.
void setModified(const QString& path, qint64 seconds, long nanoseconds)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

timespec modified(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

bool sameTime(const QString& a, const QString& b)
{
    const timespec ta = modified(a);
    const timespec tb = modified(b);
    return ta.tv_sec == tb.tv_sec && ta.tv_nsec == tb.tv_nsec;
}

} // namespace

class LibraryUpdateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void walkModes();
    void freshnessAtFullPrecision();
    void measuresNewFilesOnce();
    void remeasureKeepsUserFields();
    void failuresAndMissingThumbnails();
    void cleanupMovesOrphansToTrash();
    void cleanupSkippedWithoutDataFolder();
    void progressCounter();
    void sizeAbove4GiB();

private:
    LibraryUpdateSummary pass(RecordingProgress* progress = nullptr, bool pathsInvalid = false);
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

LibraryUpdateSummary LibraryUpdateTest::pass(RecordingProgress* progress, bool pathsInvalid)
{
    LibraryUpdateContext context;
    context.dataFolder = m_dir->filePath(QStringLiteral("data"));
    context.pathsInvalid = pathsInvalid;
    context.probe = &m_probe;
    context.shell = &m_shell;
    context.progress = progress;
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

void LibraryUpdateTest::freshnessAtFullPrecision()
{
    const QString media = data(QStringLiteral("a.avi"));
    const QString reference = cache(QStringLiteral("a.avi.png"));
    writeFile(media);
    QCOMPARE(isFresh(media, reference), 1); // no reference
    QCOMPARE(isFresh(data(QStringLiteral("none")), reference), -1);
    writeFile(reference);
    setModified(media, 1700000000, 123456789);
    setModified(reference, 1700000000, 123000000); // equal to the millisecond only
    QCOMPARE(isFresh(media, reference), 1);
    QVERIFY(stampLike(media, reference));
    QCOMPARE(isFresh(media, reference), 0);
    QVERIFY(sameTime(media, reference));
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
    loadFileProps(QStringLiteral("v.avi"), video);
    video.DESCRIPTION = QStringLiteral("Zimní kampaň");
    video.KATEGORY = QStringLiteral("Reklama");
    video.PROGRAM = 1;
    video.PRG_BEFORE = QStringLiteral("LIGHT 50\r\nWAIT 100");
    saveFileProps(QStringLiteral("v.avi"), video);
    FilePropsTAG picture;
    loadFileProps(QStringLiteral("p.png"), picture);
    picture.TIME = 7.5; // a picture keeps the measurements it has
    picture.IS_AUDIO = 1;
    saveFileProps(QStringLiteral("p.png"), picture);

    setModified(data(QStringLiteral("v.avi")), 1800000000, 5);
    setModified(data(QStringLiteral("p.png")), 1800000000, 5);
    m_probe.videoResult = ProbeResult{12.0, 640, 360, 30.0, 0};
    const LibraryUpdateSummary summary = pass();
    QCOMPARE(summary.videosMeasured, 1);
    QCOMPARE(summary.picturesMeasured, 1);

    loadFileProps(QStringLiteral("v.avi"), video);
    QCOMPARE(video.DESCRIPTION.str(), QStringLiteral("Zimní kampaň"));
    QCOMPARE(video.KATEGORY.str(), QStringLiteral("Reklama"));
    QCOMPARE(video.PROGRAM, quint8(1));
    QCOMPARE(video.PRG_BEFORE.str(), QStringLiteral("LIGHT 50\r\nWAIT 100"));
    QCOMPARE(video.TIME, 12.0);
    QCOMPARE(video.WIDTH, 640u);
    QCOMPARE(video.IS_AUDIO, 0u);
    loadFileProps(QStringLiteral("p.png"), picture);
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
    loadFileProps(QStringLiteral("bad.avi"), video);
    QCOMPARE(video.VALID, 0u);
    QCOMPARE(video.WIDTH, 0u);
    QCOMPARE(video.TIME, 0.0);
    FilePropsTAG picture;
    loadFileProps(QStringLiteral("broken.png"), picture);
    QCOMPARE(picture.TYPE, kTypePicture);
    QCOMPARE(picture.VALID, 0u);

    // Without a thumbnail a video is measured at every pass; a broken picture is not.
    m_probe.videoFails = false;
    m_probe.writeThumbnail = false;
    pass();
    pass();
    QCOMPARE(m_probe.videoCalls, 3);
    QCOMPARE(m_probe.pictureCalls, 1);
    loadFileProps(QStringLiteral("bad.avi"), video);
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

void LibraryUpdateTest::progressCounter()
{
    for (int i = 0; i < 250; ++i)
        writeFile(data(QStringLiteral("f%1.txt").arg(i)));
    RecordingProgress progress;
    const LibraryUpdateSummary summary = pass(&progress);
    QCOMPARE(summary.filesSeen, 250);
    QCOMPARE(progress.title, QStringLiteral("Kontrola a aktualizace souborů"));
    QCOMPARE(progress.range, 100);
    QCOMPARE(progress.positions.size(), 250);
    QCOMPARE(progress.positions[0], 1);
    QCOMPARE(progress.positions[98], 99);
    QCOMPARE(progress.positions[99], 100);
    QCOMPARE(progress.positions.last(), 100);
    QCOMPARE(progress.line1.first(), QStringLiteral("Aktualizuji soubor"));
    QVERIFY(progress.line2.contains(QStringLiteral("f17.txt")));
    QVERIFY(progress.closed);

    // With the folders flagged missing the pass does nothing at all.
    RecordingProgress untouched;
    const LibraryUpdateSummary none = pass(&untouched, true);
    QCOMPARE(none.filesSeen, 0);
    QVERIFY(untouched.title.isEmpty());
    QVERIFY(!untouched.closed);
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
