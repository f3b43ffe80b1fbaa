// The rate limit's arithmetic on a clock the test moves, and the records that let a later
// send continue a file written in ranges (only their own: the hostile table of what may
// stand where a record is kept).

#include "store/PartRecords.h"
#include "store/RateLimit.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace clipvane;

namespace {

constexpr qint64 kMs = 1000 * 1000; // nanoseconds

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class RateLimitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void holdsItsRateOverTime_data();
    void holdsItsRateOverTime();
    void givesWholePacketsAndSaysHowLongToWait();
    void sharedByWritersAtOnce();
    void recordsReadBackAndRefuseWhatTheyDoNotKnow();
    void recordsReadOnlyTheirOwn_data();
    void recordsReadOnlyTheirOwn();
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
    const PartRecord record{40000000,
                            1700000000,
                            123456789,
                            1700000100,
                            987654321,
                            {{0, 5000, 10000000},
                             {10000000, 10000000, 20000000},
                             {20000000, 25000000, 30000000},
                             {30000000, 30000000, 40000000}}};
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

void RateLimitTest::recordsReadOnlyTheirOwn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("found");
    QTest::newRow("as written") << QStringLiteral("written") << true;
    QTest::newRow("older form without a check value") << QStringLiteral("older") << false;
    QTest::newRow("edited after it was written") << QStringLiteral("edited") << false;
    QTest::newRow("other ranges than the file's size gives") << QStringLiteral("ranges") << false;
    QTest::newRow("empty") << QStringLiteral("empty") << false;
    QTest::newRow("binary") << QStringLiteral("binary") << false;
    QTest::newRow("huge") << QStringLiteral("huge") << false;
    QTest::newRow("a directory") << QStringLiteral("directory") << false;
    QTest::newRow("a dangling link") << QStringLiteral("dangling") << false;
    QTest::newRow("a link to a record") << QStringLiteral("link") << false;
    QTest::newRow("a link to a device") << QStringLiteral("device") << false;
    QTest::newRow("a FIFO") << QStringLiteral("fifo") << false;
}

void RateLimitTest::recordsReadOnlyTheirOwn()
{
    QFETCH(QString, kind);
    QFETCH(bool, found);
    QTemporaryDir folder;
    const PartRecords records(folder.path() + QStringLiteral("/parts"));
    const QString key = QStringLiteral("panel:22:/DATA/film.avi.part");
    PartRecord record;
    record.size = 40000000;
    record.modified = 1700000000;
    record.nanoseconds = 5;
    record.changed = 1700000001;
    record.changedNanoseconds = 6;
    record.ranges = PartRecords::split(record.size);
    record.ranges[0].done = 1000;
    QVERIFY(records.put(key, record));
    const QString path = records.pathOf(key);
    const QByteArray written = readFile(path);
    const QByteArray path8 = QFile::encodeName(path);
    QFile::remove(path);
    if (kind == QLatin1String("written")) {
        writeFile(path, written);
    } else if (kind == QLatin1String("older")) {
        QByteArray older = written.left(written.indexOf("check="));
        older.replace(older.indexOf("changed="),
                      older.indexOf("range=") - older.indexOf("changed="), QByteArray());
        writeFile(path, older);
    } else if (kind == QLatin1String("edited")) {
        QByteArray edited = written;
        edited.replace("range=0 1000 ", "range=0 9000 ");
        writeFile(path, edited);
    } else if (kind == QLatin1String("ranges")) {
        record.ranges = {PartRange{0, 1000, record.size}};
        QVERIFY(records.put(key, record));
    } else if (kind == QLatin1String("empty")) {
        writeFile(path, QByteArray());
    } else if (kind == QLatin1String("binary")) {
        writeFile(path, QByteArray("\0\x01\xff\x1b[2J\n", 8).repeated(100));
    } else if (kind == QLatin1String("huge")) {
        writeFile(path, written + QByteArray(1024 * 1024, '\n'));
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("dangling")) {
        QCOMPARE(::symlink("/nonexistent/record", path8.constData()), 0);
    } else if (kind == QLatin1String("link")) {
        writeFile(path + QStringLiteral(".real"), written);
        QCOMPARE(::symlink(QFile::encodeName(path + QStringLiteral(".real")).constData(),
                           path8.constData()),
                 0);
    } else if (kind == QLatin1String("device")) {
        QCOMPARE(::symlink("/dev/zero", path8.constData()), 0);
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(path8.constData(), 0600), 0);
    }
    const std::optional<PartRecord> read = records.find(key);
    QCOMPARE(read.has_value(), found);
    if (found)
        QVERIFY(*read == record);
}

QTEST_GUILESS_MAIN(RateLimitTest)
#include "tst_ratelimit.moc"
