// The library update as a job: its reports reach the owner's thread in the order the pass
// made them, its clean-up goes through the owner's shell, and its summary is there once it
// has finished.
#include "library/UpdateJob.h"

#include "CountingProbe.h"
#include "RecordingShell.h"
#include "TestFiles.h"
#include "WorkingFolder.h"

#include <QThread>
#include <QtTest>

using namespace clipvane;
using namespace clipvane::test;

class UpdateJobTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reportsInOrderAndSummary();
};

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
    bool finished = false;
    connect(&job, &Job::finished, this, [&] { finished = true; });
    job.start();
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 10000));

    QCOMPARE(seen.first(), QStringLiteral("open ") + kUpdateProgressTitle);
    QCOMPARE(seen.last(), QStringLiteral("close"));
    QVERIFY(seen.contains(QStringLiteral("file a.avi")));
    QVERIFY(seen.contains(QStringLiteral("file b.png")));
    for (QThread* thread : threads)
        QCOMPARE(thread, QThread::currentThread());
    QVERIFY(range > 0);
    QCOMPARE(lastPosition, range); // the bar is full at the end
    QCOMPARE(job.summary().filesSeen, 2);
    QCOMPARE(job.summary().videosMeasured + job.summary().picturesMeasured, 2);
    QVERIFY(!job.summary().cancelled);
    // The clean-up went through the owner's shell.
    QCOMPARE(shell.trashed.size(), 1);
    QVERIFY(shell.trashed.first().endsWith(QStringLiteral("pryč.avi.xml")));
}

QTEST_GUILESS_MAIN(UpdateJobTest)
#include "tst_updatejob.moc"
