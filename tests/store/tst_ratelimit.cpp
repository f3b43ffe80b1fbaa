// The rate limit's arithmetic on a clock the test moves, and the records that let a later
// send continue a file written in ranges.

#include "store/PartRecords.h"
#include "store/RateLimit.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace clipvane;

namespace {

constexpr qint64 kMs = 1000 * 1000; // nanoseconds

} // namespace

class RateLimitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void holdsItsRateOverTime_data();
    void holdsItsRateOverTime();
    void givesWholePacketsAndSaysHowLongToWait();
    void sharedByWritersAtOnce();
    void recordsReadBackAndRefuseWhatTheyDoNotKnow();
};

void RateLimitTest::holdsItsRateOverTime_data()
{
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<qint64>("wanted"); // per call
    QTest::addColumn<int>("stepMs");    // the clock's step between calls

    QTest::newRow("1 MiB/s, large writes, 10 ms steps") << qint64(1 << 20) << qint64(1 << 22) << 10;
    QTest::newRow("1 MiB/s, packet writes, 1 ms steps") << qint64(1 << 20) << qint64(30000) << 1;
    QTest::newRow("500 KiB/s, 50 ms steps") << qint64(500 * 1024) << qint64(1 << 20) << 50;
    QTest::newRow("8 KiB/s, below one packet") << qint64(8 * 1024) << qint64(1 << 20) << 20;
}

void RateLimitTest::holdsItsRateOverTime()
{
    QFETCH(qint64, rate);
    QFETCH(qint64, wanted);
    QFETCH(int, stepMs);
    qint64 now = 0;
    RateLimit limit(rate, [&now] { return now; });
    // 30 s of a writer that always wants more: what it got is the rate's worth, plus at
    // most the quarter second the limit starts with.
    qint64 given = 0;
    for (now = 0; now <= 30000 * kMs; now += stepMs * kMs)
        given += limit.take(wanted);
    const qint64 due = rate * 30;
    QVERIFY2(given >= due - std::max<qint64>(rate / 50, 30000) && given <= due + rate / 4 + 30000,
             qPrintable(QStringLiteral("%1 of %2").arg(given).arg(due)));
}

void RateLimitTest::givesWholePacketsAndSaysHowLongToWait()
{
    qint64 now = 0;
    RateLimit limit(1000 * 1000, [&now] { return now; }); // 1 MB/s: 250 kB to start with
    QCOMPARE(limit.take(1 << 20), qint64(250000));
    QCOMPARE(limit.take(1), qint64(0));
    // One packet's worth comes after 30 ms, not in crumbs before.
    QCOMPARE(limit.waitMs(1 << 20), 30);
    now += 10 * kMs;
    QCOMPARE(limit.take(1 << 20), qint64(0));
    QCOMPARE(limit.waitMs(1 << 20), 20);
    now += 20 * kMs;
    QCOMPARE(limit.take(1 << 20), qint64(30000));
    // A writer that wants less than a packet gets it as soon as there is that much.
    now += 2 * kMs;
    QCOMPARE(limit.take(1500), qint64(1500));
    // Idle for a long time: no more than the quarter second's worth at once.
    now += 60000 * kMs;
    QCOMPARE(limit.take(1 << 22), qint64(250000));
}

void RateLimitTest::sharedByWritersAtOnce()
{
    // Four threads on one limit and one clock: together they get what one would.
    std::atomic<qint64> now{0};
    RateLimit limit(1 << 20, [&now] { return now.load(); });
    std::atomic<qint64> given{0};
    std::atomic<bool> over{false};
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([&] {
            while (!over)
                given += limit.take(64 * 1024);
        });
    }
    for (int step = 0; step < 1000; ++step) {
        now += 10 * kMs; // 10 s in all
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    over = true;
    for (std::thread& writer : writers)
        writer.join();
    QVERIFY2(given <= (1 << 20) * 10 + (1 << 18) + 64 * 1024, qPrintable(QString::number(given)));
}

void RateLimitTest::recordsReadBackAndRefuseWhatTheyDoNotKnow()
{
    QTemporaryDir folder;
    const PartRecords records(folder.path() + QStringLiteral("/parts"));
    const QString key = PartRecords::key(QStringLiteral("panel.example"), 2222,
                                         QStringLiteral("/DATA/a b/film.avi.part"));
    QVERIFY(!records.find(key));
    const PartRecord record{
        40000000,
        1700000000,
        123456789,
        {{0, 5000, 10000000}, {10000000, 10000000, 20000000}, {20000000, 25000000, 40000000}}};
    QVERIFY(records.put(key, record));
    QCOMPARE(records.find(key), std::optional<PartRecord>(record));
    // Another panel's file of the same path, or the same panel on another port, is not it.
    QVERIFY(!records.find(PartRecords::key(QStringLiteral("panel.example"), 22,
                                           QStringLiteral("/DATA/a b/film.avi.part"))));

    // A record that is not well formed is no record: the file is then written anew.
    const QDir dir(folder.path() + QStringLiteral("/parts"));
    const QString path = dir.filePath(dir.entryList(QDir::Files).value(0));
    const QString good = QStringLiteral("key=%1\nsize=100\nmodified=5 6\n").arg(key);
    const QStringList broken = {
        good,                                                                 // no range
        good + QStringLiteral("range=0 50 200\n"),                            // beyond the file
        good + QStringLiteral("range=0 60 50\n"),                             // done beyond its end
        good + QStringLiteral("range=0 -1 50\n"),                             // negative
        good + QStringLiteral("range=0 x 50\n"),                              // not a number
        good + QStringLiteral("range=0 10 50\nsize\n"),                       // no value
        QStringLiteral("key=other\nsize=100\nmodified=5 6\nrange=0 10 50\n"), // another key
    };
    for (const QString& text : broken) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        QVERIFY2(!records.find(key), qPrintable(text));
    }
    records.drop(key);
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(RateLimitTest)
#include "tst_ratelimit.moc"
