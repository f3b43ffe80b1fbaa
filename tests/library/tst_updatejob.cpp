// The library update as a job: its reports reach the owner's thread in the order the pass
// made them, its clean-up moves records to the trash on the work's thread, and its summary
// comes with finished(). A job let go of during the clean-up returns.
#include "library/UpdateJob.h"

#include "CountingProbe.h"
#include "RecordingShell.h"
#include "TestFiles.h"
#include "WorkingFolder.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <optional>

using namespace clipvane;
using namespace clipvane::test;

class UpdateJobTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reportsInOrderAndSummary();
    void destroyedWhileMovingToTheTrash();
};

namespace {

// Measures as CountingProbe does, and says when the pass has reached its last file.
class LastFileProbe final : public MediaProbe {
public:
    std::atomic<bool> lastFileReached{false};
    QString lastFile;

    int probeVideo(const QString& mediaPath, const QString& thumbnailPath,
                   ProbeResult& result) override
    {
        return m_probe.probeVideo(mediaPath, thumbnailPath, result);
    }
    DecodedPicture decodePicture(const QString& path) override
    {
        if (path.endsWith(lastFile))
            lastFileReached.store(true);
        return m_probe.decodePicture(path);
    }

private:
    CountingProbe m_probe;
};

} // namespace

void UpdateJobTest::reportsInOrderAndSummary()
{
    ScopedWorkingFolder folder;
    const QString data = folder.filePath(QStringLiteral("Data"));
    writeFile(data + QStringLiteral("/a.avi"));
    writeFile(data + QStringLiteral("/b.png"));
    // A record of a file that has gone: the pass moves it to the trash.
    writeFile(folder.filePath(QStringLiteral("CACHE/pryč.avi.xml")),
              "<?xml version=\"1.0\"?><FILE></FILE>");

    CountingProbe probe;
    RecordingShell shell;
    shell.trashSucceeds = true;
    LibraryUpdateContext context;
    context.dataFolder = data;
    context.probe = &probe;
    context.shell = &shell;
    context.jobs = 1;
    UpdateJob job(context);

    QStringList seen;
    QList<QThread*> threads;
    const auto record = [&](const QString& what) {
        seen.append(what);
        threads.append(QThread::currentThread());
    };
    connect(&job, &Job::opened, this,
            [&](const QString& t) { record(QStringLiteral("open ") + t); });
    connect(&job, &Job::line2Changed, this,
            [&](const QString& t) { record(QStringLiteral("file ") + t); });
    connect(&job, &Job::closed, this, [&] { record(QStringLiteral("close")); });
    int lastPosition = -1;
    int range = -1;
    connect(&job, &Job::rangeChanged, this, [&](int maximum) { range = maximum; });
    connect(&job, &Job::positionChanged, this, [&](int position) { lastPosition = position; });
    std::optional<LibraryUpdateSummary> summary;
    connect(&job, &UpdateJob::finished, this,
            [&](const Result<LibraryUpdateSummary>& result) { summary = result.value(); });
    job.start();
    QVERIFY(QTest::qWaitFor([&] { return summary.has_value(); }, 10000));

    QCOMPARE(seen.first(), QStringLiteral("open ") + kUpdateProgressTitle);
    QCOMPARE(seen.last(), QStringLiteral("close"));
    QVERIFY(seen.contains(QStringLiteral("file a.avi")));
    QVERIFY(seen.contains(QStringLiteral("file b.png")));
    for (QThread* thread : threads)
        QCOMPARE(thread, QThread::currentThread());
    QVERIFY(range > 0);
    QCOMPARE(lastPosition, range); // the bar is full at the end
    QCOMPARE(summary->filesSeen, 2);
    QCOMPARE(summary->videosMeasured + summary->picturesMeasured, 2);
    QVERIFY(!summary->cancelled);
    QCOMPARE(summary->cacheFilesTrashed, 1);
    QCOMPARE(shell.trashed.size(), 1);
    QVERIFY(shell.trashed.first().endsWith(QStringLiteral("pryč.avi.xml")));
}

void UpdateJobTest::destroyedWhileMovingToTheTrash()
{
    // The owner lets go of the job once the pass is past its last file: the pass goes on
    // to the clean-up and moves a record to the trash while the owner waits for it.
    ScopedWorkingFolder folder;
    const QString data = folder.filePath(QStringLiteral("Data"));
    writeFile(data + QStringLiteral("/z.png"));
    writeFile(folder.filePath(QStringLiteral("CACHE/pryč.avi.xml")),
              "<?xml version=\"1.0\"?><FILE></FILE>");
    LastFileProbe probe;
    probe.lastFile = QStringLiteral("z.png");
    RecordingShell shell;
    shell.trashSucceeds = true;
    LibraryUpdateContext context;
    context.dataFolder = data;
    context.probe = &probe;
    context.shell = &shell;
    context.jobs = 1;
    {
        UpdateJob job(context);
        job.start();
        QVERIFY(QTest::qWaitFor([&] { return probe.lastFileReached.load(); }, 10000));
        // Leaving the scope destroys the job: it must return once the pass has ended.
    }
    QCOMPARE(shell.trashed.size(), 1);
}

QTEST_GUILESS_MAIN(UpdateJobTest)
#include "tst_updatejob.moc"
