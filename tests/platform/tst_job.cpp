// A job's work runs off its owner's thread: its reports arrive as signals in the order
// they were made, its result comes once with finished(), stopping is seen by the work
// between its steps, and letting go of a running job stops it and returns.
#include "platform/Job.h"

#include "WorkJob.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>

using namespace clipvane;
using namespace clipvane::test;

class JobTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reportsArriveInOrderOnTheOwnersThread();
    void stoppingIsSeenBetweenSteps();
    void destroyedWhileRunningStopsAndReturns();
};

void JobTest::reportsArriveInOrderOnTheOwnersThread()
{
    WorkJob job;
    QThread* workThread = nullptr;
    job.body = [&](WorkJob& self) {
        workThread = QThread::currentThread();
        self.progress().open(QStringLiteral("Přenos dat"));
        self.progress().setRange(10);
        self.progress().setLine1(QStringLiteral("jedna"));
        self.progress().setPos(4);
        self.progress().setLine2(QStringLiteral("dva"));
        self.progress().close();
        return 42;
    };
    QStringList seen;
    QList<QThread*> threads;
    const auto record = [&](const QString& what) {
        seen.append(what);
        threads.append(QThread::currentThread());
    };
    connect(&job, &Job::opened, this,
            [&](const QString& t) { record(QStringLiteral("open ") + t); });
    connect(&job, &Job::rangeChanged, this,
            [&](int m) { record(QStringLiteral("range %1").arg(m)); });
    connect(&job, &Job::line1Changed, this,
            [&](const QString& t) { record(QStringLiteral("1 ") + t); });
    connect(&job, &Job::positionChanged, this,
            [&](int p) { record(QStringLiteral("pos %1").arg(p)); });
    connect(&job, &Job::line2Changed, this,
            [&](const QString& t) { record(QStringLiteral("2 ") + t); });
    connect(&job, &Job::closed, this, [&] { record(QStringLiteral("close")); });
    connect(&job, &WorkJob::finished, this, [&](const Result<int>& result) {
        record(QStringLiteral("finished %1").arg(result.value()));
    });

    job.start();
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 7, 10000);
    QVERIFY(workThread && workThread != QThread::currentThread());
    QCOMPARE(seen, (QStringList{QStringLiteral("open Přenos dat"), QStringLiteral("range 10"),
                                QStringLiteral("1 jedna"), QStringLiteral("pos 4"),
                                QStringLiteral("2 dva"), QStringLiteral("close"),
                                QStringLiteral("finished 42")}));
    for (QThread* thread : threads)
        QCOMPARE(thread, QThread::currentThread());
    QVERIFY(job.waitForFinished(10000));
    QVERIFY(!job.isRunning());
}

void JobTest::stoppingIsSeenBetweenSteps()
{
    WorkJob job;
    std::atomic<int> steps{0};
    job.body = [&](WorkJob& self) {
        while (!self.progress().cancelRequested() && steps < 1000000) {
            ++steps;
            QThread::msleep(1);
        }
        return steps.load();
    };
    job.start();
    QVERIFY(QTest::qWaitFor([&] { return steps.load() > 3; }, 5000));
    job.stopFlag().store(true); // as Ctrl+C's handler does
    QVERIFY(job.waitForFinished(5000));
    QVERIFY(steps.load() < 1000000);
}

void JobTest::destroyedWhileRunningStopsAndReturns()
{
    // The owner lets go of the job while the work is between its steps and nothing on the
    // owner's thread is served meanwhile: the work sees the stop and the wait returns.
    QSemaphore started;
    std::atomic<bool> stopSeen{false};
    {
        WorkJob job;
        job.body = [&](WorkJob& self) {
            started.release();
            while (!self.progress().cancelRequested())
                QThread::msleep(1);
            stopSeen.store(true);
            return 1;
        };
        job.start();
        QVERIFY(started.tryAcquire(1, 10000));
    }
    QVERIFY(stopSeen.load());
}

QTEST_GUILESS_MAIN(JobTest)
#include "tst_job.moc"
