// A job's work runs off its owner's thread: its reports arrive as signals in the order
// they were made, its questions wait for the owner's answer, its files are opened on the
// owner's thread, and stopping is seen by the work between its steps.
#include "platform/Job.h"

#include "RecordingShell.h"
#include "WorkJob.h"

#include <QThread>
#include <QtTest>

#include <functional>

using namespace clipvane;
using namespace clipvane::test;

class JobTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reportsArriveInOrderOnTheOwnersThread();
    void questionsWaitForTheOwnersAnswer();
    void stoppingIsSeenBetweenSteps();
    void givenUpJobIsAnsweredNo();
};

void JobTest::reportsArriveInOrderOnTheOwnersThread()
{
    WorkJob job;
    RecordingShell shell;
    job.setShell(&shell);
    QThread* workThread = nullptr;
    job.work = [&](WorkJob& self) {
        workThread = QThread::currentThread();
        self.progress().open(QStringLiteral("Přenos dat"));
        self.progress().setRange(10);
        self.progress().setLine1(QStringLiteral("jedna"));
        self.progress().setPos(4);
        self.progress().setLine2(QStringLiteral("dva"));
        self.shell().openFile(QStringLiteral("/tmp/transfer_error.txt"));
        self.progress().close();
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
    bool finished = false;
    connect(&job, &Job::finished, this, [&] { finished = true; });

    job.start();
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 5000));
    QVERIFY(workThread && workThread != QThread::currentThread());
    QCOMPARE(seen, (QStringList{QStringLiteral("open Přenos dat"), QStringLiteral("range 10"),
                                QStringLiteral("1 jedna"), QStringLiteral("pos 4"),
                                QStringLiteral("2 dva"), QStringLiteral("close")}));
    for (QThread* thread : threads)
        QCOMPARE(thread, QThread::currentThread());
    // The file was opened by the owner's shell, on the owner's thread.
    QCOMPARE(shell.opened, QStringList{QStringLiteral("/tmp/transfer_error.txt")});
    QVERIFY(!job.isRunning());
}

void JobTest::questionsWaitForTheOwnersAnswer()
{
    WorkJob job;
    QList<Answer> answers;
    job.work = [&](WorkJob& self) {
        answers.append(self.prompt().ask(QStringLiteral("Opakovat přenos ?"),
                                         QStringLiteral("Chyba"), PromptIcon::Error));
        self.prompt().tell(QStringLiteral("Hotovo"), QStringLiteral("Přenos"),
                           PromptIcon::Information);
        answers.append(self.prompt().askStyled(QStringLiteral("Uložit?"), QStringLiteral("Projekt"),
                                               PromptIcon::Question,
                                               {QuestionButtons::YesNoCancel, Answer::Yes}));
    };
    QList<JobQuestion> asked;
    QList<QThread*> threads;
    connect(&job, &Job::questionAsked, this, [&](const JobQuestion& question) {
        asked.append(question);
        threads.append(QThread::currentThread());
        // Answered a little later, as a person would.
        QTimer::singleShot(20, this, [&job, n = asked.size()] {
            job.answer(n == 1 ? Answer::Yes : n == 2 ? Answer::No : Answer::Cancel);
        });
    });
    bool finished = false;
    connect(&job, &Job::finished, this, [&] { finished = true; });
    job.start();
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 5000));

    QCOMPARE(asked.size(), 3);
    QCOMPARE(asked[0].kind, JobQuestion::Kind::Ask);
    QCOMPARE(asked[0].text, QStringLiteral("Opakovat přenos ?"));
    QCOMPARE(asked[0].icon, PromptIcon::Error);
    QCOMPARE(asked[1].kind, JobQuestion::Kind::Tell);
    QCOMPARE(asked[2].style.buttons, QuestionButtons::YesNoCancel);
    QCOMPARE(answers, (QList<Answer>{Answer::Yes, Answer::Cancel}));
    for (QThread* thread : threads)
        QCOMPARE(thread, QThread::currentThread());

    // Nobody to ask: a question is answered "Ne" and the work goes on.
    WorkJob alone;
    Answer answer = Answer::Yes;
    alone.work = [&](WorkJob& self) {
        answer = self.prompt().ask(QStringLiteral("?"), QString(), PromptIcon::Question);
    };
    alone.runHere();
    QCOMPARE(answer, Answer::No);
}

void JobTest::stoppingIsSeenBetweenSteps()
{
    WorkJob job;
    std::atomic<int> steps{0};
    job.work = [&](WorkJob& self) {
        while (!self.progress().cancelRequested() && steps < 1000000) {
            ++steps;
            QThread::msleep(1);
        }
    };
    job.start();
    QVERIFY(QTest::qWaitFor([&] { return steps.load() > 3; }, 5000));
    job.stopFlag().store(true); // as Ctrl+C's handler does
    QVERIFY(job.waitForFinished(5000));
    QVERIFY(steps.load() < 1000000);
}

void JobTest::givenUpJobIsAnsweredNo()
{
    // The owner goes away while the work waits for an answer: the work gets "Ne" and
    // the owner does not hang.
    Answer answer = Answer::Yes;
    bool asked = false;
    {
        WorkJob job;
        job.work = [&](WorkJob& self) {
            answer = self.prompt().ask(QStringLiteral("?"), QString(), PromptIcon::Question);
        };
        connect(&job, &Job::questionAsked, this, [&] { asked = true; });
        job.start();
        QVERIFY(QTest::qWaitFor([&] { return asked; }, 5000));
    }
    QCOMPARE(answer, Answer::No);
}

QTEST_GUILESS_MAIN(JobTest)
#include "tst_job.moc"
