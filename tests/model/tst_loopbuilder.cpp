// Tests of the loop builder: the random source, target times, exclusive-group slots,
// the ordering, the fill and the start times.
//
// The expected numbers of the hand-checked cases were worked out from the rules on
// paper: the generator seeded with 1 draws 41, 18467, 6334, 26500, 19169, ...; a draw d
// is the fraction d / 32768.
#include "model/LoopBuilder.h"
#include "model/LoopRandom.h"
#include "model/ProjectData.h"

#include "Builders.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

using namespace clipvane;

namespace {

PrjInfoTAG makeItem(const QString& path, double time, quint32 repeat, quint32 priority = 0,
                    quint32 exclusive = 0, quint32 type = kTypeVideo)
{
    FilePropsTAG props;
    props.TYPE = type;
    props.VALID = 1;
    return test::makeItem(path, time, repeat, priority, exclusive, props);
}

PrjInfoTAG makePicture(const QString& path, double time, quint32 repeat, quint32 priority = 0)
{
    return makeItem(path, time, repeat, priority, 0, kTypePicture);
}

// What the main window does after every edit; the builder relies on it.
void refresh(ProjectData& project)
{
    project.extendByPriority();
    project.computeStatistics();
}

// The planned entries (target times before ordering) for `seed`.
QList<PrjBuildTAG> plannedEntries(ProjectData project, quint32 seed, LoopPlan* plan = nullptr)
{
    LoopRandom random(seed);
    const LoopPlan result = planLoopEntries(project, random);
    if (plan)
        *plan = result;
    return project.buildPool;
}

std::vector<std::pair<int, int>> entryIds(const QList<PrjBuildTAG>& entries)
{
    std::vector<std::pair<int, int>> ids;
    for (const PrjBuildTAG& e : entries)
        ids.emplace_back(e.itemIndex, e.repNo);
    return ids;
}

// The ordering rule written out as plainly as possible: at every pick each remaining
// entry is scored |u - time| / q / (1.5 * extRepeat) (q = S / extRepeat in whole
// numbers, 0 counting as 1); the first strictly smallest score below 1e20 wins, else the
// first remaining entry.
std::vector<std::pair<int, int>> plainOrder(QList<PrjBuildTAG> pool, quint32 loopSeconds)
{
    std::vector<std::pair<int, int>> order;
    double u = 0.0;
    while (!pool.isEmpty()) {
        double best = 1e20;
        qsizetype winner = 0;
        for (qsizetype p = 0; p < pool.size(); ++p) {
            const PrjBuildTAG& e = pool.at(p);
            const quint32 q0 = loopSeconds / static_cast<quint32>(e.extRepeat);
            const double q = q0 == 0 ? 1.0 : q0;
            const double score = std::fabs(u - e.time) / q / (1.5 * e.extRepeat);
            if (score < best) {
                best = score;
                winner = p;
            }
        }
        order.emplace_back(pool.at(winner).itemIndex, pool.at(winner).repNo);
        u += pool.at(winner).TIME;
        pool.removeAt(winner);
    }
    return order;
}

// A mixed project of a few hundred entries: priorities, groups (one above 9), pictures.
ProjectData mixedProject(quint32 total)
{
    ProjectData project;
    project.TOTAL = total;
    project.FILLMODE = 2;
    for (int i = 0; i < 40; ++i) {
        PrjInfoTAG item =
            makeItem(QStringLiteral("clip%1.avi").arg(i), 3.0 + (i % 7) * 1.5, 1 + i % 9,
                     i % 6 == 0 ? 1 + i % 3 : 0, i % 4 == 0 ? 1 + (i / 4) % 3 : (i == 9 ? 12 : 0),
                     i % 3 == 0 ? kTypePicture : kTypeVideo);
        project.appendItem(item);
    }
    refresh(project);
    return project;
}

} // namespace

class TestLoopBuilder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void randomSource();
    void oneItemKeepsItsRepetitionsInOrder();
    void exclusiveGroupTakesInterleavedSlots();
    void drawOrder_data();
    void drawOrder();
    void noLengthRequested_data();
    void noLengthRequested();
    void fillIsSharedInLoopOrder();
    void fillModes_data();
    void fillModes();
    void exclusiveBroken_data();
    void exclusiveBroken();
    void sameSeedSameLoop();
    void orderingFollowsTheScoreRule_data();
    void orderingFollowsTheScoreRule();
    void degenerateEntriesArePlacedOnce_data();
    void degenerateEntriesArePlacedOnce();
    void fastOrderingEqualsTheScan_data();
    void fastOrderingEqualsTheScan();
};

void TestLoopBuilder::randomSource()
{
    LoopRandom one(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724};
    for (int value : expected)
        QCOMPARE(one.draw(), value);

    LoopRandom zero(0);
    QCOMPARE(zero.fraction(), 38 / 32768.0);

    // The state wraps at 32 bits and only bits 16..30 are drawn.
    LoopRandom top(0xFFFFFFFFu);
    const quint32 next = 0xFFFFFFFFu * 214013u + 2531011u;
    QCOMPARE(top.draw(), static_cast<int>((next >> 16) & 0x7FFF));
}

void TestLoopBuilder::oneItemKeepsItsRepetitionsInOrder()
{
    ProjectData project;
    project.TOTAL = 1;
    project.appendItem(makeItem(QStringLiteral("a.avi"), 10.0, 3));
    refresh(project);

    // Targets (k + 41/32768) * 60 / 3.
    LoopPlan plan;
    const QList<PrjBuildTAG> planned = plannedEntries(project, 1, &plan);
    QCOMPARE(plan.loopSeconds, 60u);
    QVERIFY(!plan.fixedOffsets);
    QCOMPARE(planned.size(), 3);
    QCOMPARE(planned.at(0).time, 0.0250244140625);
    QCOMPARE(planned.at(1).time, 20.0250244140625);
    QCOMPARE(planned.at(2).time, 40.0250244140625);

    project.buildLoop(1);
    QCOMPARE(project.loopCount, 3);
    QVERIFY(project.buildPool.isEmpty());
    const double starts[] = {0.0, 10.0, 20.0};
    for (int k = 0; k < 3; ++k) {
        const PrjBuildTAG& entry = project.loop.at(k);
        QCOMPARE(entry.repNo, k + 1);
        QCOMPARE(entry.extRepeat, 3);
        QCOMPARE(entry.time, starts[k]);
        QCOMPARE(entry.TIME, 10.0);
        QCOMPARE(entry.PATH.str(), QStringLiteral("a.avi"));
        QCOMPARE(entry.fillFlag, 0);
        QCOMPARE(entry.fillTicks, 0);
    }
    QCOMPARE(project.exclusiveBroken, 0);
}

void TestLoopBuilder::exclusiveGroupTakesInterleavedSlots()
{
    ProjectData project;
    project.TOTAL = 1;
    project.appendItem(makeItem(QStringLiteral("a.avi"), 10.0, 2, 0, 1));
    project.appendItem(makeItem(QStringLiteral("b.avi"), 10.0, 1, 0, 1));
    refresh(project);

    // Slot order A, B, A; the group's fraction is the third draw, R = 6334/32768, and the
    // slots lie at (l + R) * 60 / 3.
    const QList<PrjBuildTAG> planned = plannedEntries(project, 1);
    QCOMPARE(planned.size(), 3);
    QCOMPARE(planned.at(0).itemIndex, 0); // A, repetition 1: slot 0
    QCOMPARE(planned.at(0).time, 3.865966796875);
    QCOMPARE(planned.at(1).itemIndex, 0); // A, repetition 2: slot 2
    QCOMPARE(planned.at(1).time, 43.865966796875);
    QCOMPARE(planned.at(2).itemIndex, 1); // B: slot 1
    QCOMPARE(planned.at(2).time, 23.865966796875);

    project.buildLoop(1);
    const std::vector<std::pair<int, int>> expected = {{0, 1}, {1, 1}, {0, 2}};
    QCOMPARE(entryIds(project.loop), expected);
    // All three entries belong to group 1, so neighbours of one group cannot be avoided.
    QCOMPARE(project.exclusiveBroken, 1);
    // Both members used up their slots; each advanced by N / extRepeat per slot.
    QCOMPARE(project.items.at(0).slotsTaken, 2);
    QCOMPARE(project.items.at(1).slotsTaken, 1);
    QCOMPARE(project.items.at(0).nextDue, 3.0);
    QCOMPARE(project.items.at(1).nextDue, 3.0);
}

void TestLoopBuilder::drawOrder_data()
{
    QTest::addColumn<ProjectData>("project");
    QTest::addColumn<QList<double>>("targets"); // planned times in pool order

    // One draw per item even without entries: Y takes the second draw.
    ProjectData skipped;
    skipped.TOTAL = 1;
    skipped.appendItem(makeItem(QStringLiteral("x.avi"), 10.0, 0));
    skipped.appendItem(makeItem(QStringLiteral("y.avi"), 10.0, 1));
    QTest::newRow("item without entries still draws")
        << skipped << QList<double>{18467 / 32768.0 * 60};

    // Items first (41, 18467), then group 1 (6334, drawn although its only member has no
    // entries), then group 2 (26500), which places Y at 26500/32768 * 60.
    ProjectData groups;
    groups.TOTAL = 1;
    groups.appendItem(makeItem(QStringLiteral("x.avi"), 10.0, 0, 0, 1));
    groups.appendItem(makeItem(QStringLiteral("y.avi"), 10.0, 1, 0, 2));
    QTest::newRow("groups draw after the items") << groups << QList<double>{48.52294921875};

    // Without a requested length the items draw nothing: the group takes the first draw.
    ProjectData fixed;
    fixed.TOTAL = 0;
    fixed.appendItem(makeItem(QStringLiteral("c.avi"), 20.0, 2));
    fixed.appendItem(makeItem(QStringLiteral("a.avi"), 5.0, 2, 0, 2));
    fixed.appendItem(makeItem(QStringLiteral("b.avi"), 10.0, 1, 0, 2));
    // Base 60 s: L = (60 + 59.59) / 60 truncated = 1, S = 60; C at 0 and 30, the group's
    // slots at (l + 41/32768) * 20.
    QTest::newRow("no offsets without a length")
        << fixed << QList<double>{0.0, 30.0, 0.0250244140625, 40.0250244140625, 20.0250244140625};
}

void TestLoopBuilder::drawOrder()
{
    QFETCH(ProjectData, project);
    QFETCH(QList<double>, targets);
    refresh(project);

    const QList<PrjBuildTAG> planned = plannedEntries(project, 1);
    QList<double> times;
    for (const PrjBuildTAG& e : planned)
        times.append(e.time);
    QCOMPARE(times, targets);
}

void TestLoopBuilder::noLengthRequested_data()
{
    QTest::addColumn<quint32>("fillMode");
    QTest::addColumn<QList<int>>("ticks");     // fillTicks in loop order
    QTest::addColumn<QList<double>>("starts"); // start times in loop order

    // Loop order A1, A2, B (A at 0 and 90, B at 0; A1 wins the tie at 0 by pool order).
    QTest::newRow("no fill") << 0u << QList<int>{0, 0, 0} << QList<double>{0, 50, 100};
    QTest::newRow("pictures") << 3u << QList<int>{0, 0, 2500} << QList<double>{0, 50, 100};
    // 2500 ticks over 3 entries: shares of 834, the last gets what is left.
    QTest::newRow("everything") << 4u << QList<int>{834, 834, 832}
                                << QList<double>{0, 50 + 834 * 0.02, 100 + 1668 * 0.02};
}

void TestLoopBuilder::noLengthRequested()
{
    QFETCH(quint32, fillMode);
    QFETCH(QList<int>, ticks);
    QFETCH(QList<double>, starts);

    ProjectData project;
    project.TOTAL = 0;
    project.FILLMODE = fillMode;
    project.appendItem(makeItem(QStringLiteral("a.avi"), 50.0, 2, 3));
    project.appendItem(makePicture(QStringLiteral("b.png"), 30.0, 1, 3));
    refresh(project);
    QCOMPARE(project.baseLength, 130.0);
    QCOMPARE(project.items.at(0).extRepeat, 2); // no length, no extension

    // L = (130 + 59.59) / 60 truncated = 3, S = 180, no random offsets.
    LoopPlan plan;
    const QList<PrjBuildTAG> planned = plannedEntries(project, 7, &plan);
    QCOMPARE(plan.loopSeconds, 180u);
    QVERIFY(plan.fixedOffsets);
    QCOMPARE(planned.at(0).time, 0.0);
    QCOMPARE(planned.at(1).time, 90.0);
    QCOMPARE(planned.at(2).time, 0.0);

    project.buildLoop(7);
    QCOMPARE(entryIds(project.loop), (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 1}}));
    QList<int> gotTicks;
    QList<double> gotStarts;
    for (const PrjBuildTAG& e : project.loop) {
        gotTicks.append(e.fillTicks);
        gotStarts.append(e.time);
    }
    QCOMPARE(gotTicks, ticks);
    QCOMPARE(gotStarts, starts);
}

void TestLoopBuilder::fillIsSharedInLoopOrder()
{
    // Four pictures of 59.79 s together in one minute: G = (60 - 59.79) * 50 = 10.5,
    // truncated 10; F = 4 gives a share of 10 / 4 = 2, plus 1 for the remainder.
    ProjectData project;
    project.TOTAL = 1;
    project.FILLMODE = 3;
    project.appendItem(makePicture(QStringLiteral("a.png"), 15.0, 1));
    project.appendItem(makePicture(QStringLiteral("b.png"), 15.0, 1));
    project.appendItem(makePicture(QStringLiteral("c.png"), 15.0, 1));
    project.appendItem(makePicture(QStringLiteral("d.png"), 14.79, 1));
    refresh(project);

    for (quint32 seed : {1u, 2u, 3u}) {
        project.buildLoop(seed);
        QCOMPARE(project.loopCount, 4);
        QList<int> ticks;
        double expectedStart = 0.0;
        for (const PrjBuildTAG& e : project.loop) {
            ticks.append(e.fillTicks);
            QCOMPARE(e.time, expectedStart);
            expectedStart = expectedStart + e.TIME + e.fillTicks * 0.02;
        }
        QCOMPARE(ticks, (QList<int>{3, 3, 3, 1}));
    }
}

void TestLoopBuilder::fillModes_data()
{
    // Items: video, video with priority, picture, picture with priority.
    QTest::addColumn<quint32>("fillMode");
    QTest::addColumn<QList<int>>("flags"); // fillFlag per item

    QTest::newRow("0 nevyplňovat") << 0u << QList<int>{0, 0, 0, 0};
    QTest::newRow("1 prioritní bitmapy") << 1u << QList<int>{0, 0, 0, 1};
    QTest::newRow("2 prioritní bitmapy i animace") << 2u << QList<int>{0, 1, 0, 1};
    QTest::newRow("3 všechny bitmapy") << 3u << QList<int>{0, 0, 1, 1};
    QTest::newRow("4 všechny bitmapy i animace") << 4u << QList<int>{1, 1, 1, 1};
    QTest::newRow("unknown mode as 0") << 7u << QList<int>{0, 0, 0, 0};
}

void TestLoopBuilder::fillModes()
{
    QFETCH(quint32, fillMode);
    QFETCH(QList<int>, flags);

    // No length requested (so no extension): base 40 s in a loop of 60 s, 1000 ticks.
    ProjectData project;
    project.FILLMODE = fillMode;
    project.appendItem(makeItem(QStringLiteral("v0.avi"), 10.0, 1, 0));
    project.appendItem(makeItem(QStringLiteral("v1.avi"), 10.0, 1, 1));
    project.appendItem(makePicture(QStringLiteral("p0.png"), 10.0, 1, 0));
    project.appendItem(makePicture(QStringLiteral("p1.png"), 10.0, 1, 2));
    refresh(project);
    project.buildLoop(5);

    QCOMPARE(project.loopCount, 4);
    int totalTicks = 0;
    for (const PrjBuildTAG& e : project.loop) {
        QCOMPARE(e.fillFlag, flags.at(e.itemIndex));
        if (e.fillFlag == 0)
            QCOMPARE(e.fillTicks, 0);
        totalTicks += e.fillTicks;
    }
    const bool anyFlag = flags.contains(1);
    QCOMPARE(totalTicks, anyFlag ? 1000 : 0);
}

void TestLoopBuilder::exclusiveBroken_data()
{
    QTest::addColumn<ProjectData>("project");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("broken");
    QTest::addColumn<QList<int>>("order"); // items in loop order, when it matters

    // Without a length: C at 0 and 30, A's slots at (l + R) * 30; the loop alternates
    // C A C A (A C A C when R is 0) whatever R is.
    ProjectData apart;
    apart.appendItem(makeItem(QStringLiteral("a.avi"), 10.0, 2, 0, 1));
    apart.appendItem(makeItem(QStringLiteral("c.avi"), 10.0, 2));
    QTest::newRow("kept apart") << apart << 1u << 0 << QList<int>{1, 0, 1, 0};

    // Three of four entries in one group: two of them must meet.
    ProjectData majority;
    majority.TOTAL = 1;
    majority.appendItem(makeItem(QStringLiteral("a.avi"), 10.0, 3, 0, 1));
    majority.appendItem(makeItem(QStringLiteral("b.avi"), 10.0, 1));
    QTest::newRow("group of more than half") << majority << 5u << 1 << QList<int>{};

    // The same, but the group number is beyond the nine groups: it counts as none.
    ProjectData beyond = majority;
    beyond.items[0].EXCLUSIVE = 12;
    QTest::newRow("group above 9 is none") << beyond << 5u << 0 << QList<int>{};

    // Seed 1: A (slots at 5.80 and 35.80) first, then B (at 33.81), then A again; the
    // last and the first entry are not neighbours.
    ProjectData ends;
    ends.TOTAL = 1;
    ends.appendItem(makeItem(QStringLiteral("a.avi"), 10.0, 2, 0, 3));
    ends.appendItem(makeItem(QStringLiteral("b.avi"), 10.0, 1));
    QTest::newRow("first and last are not neighbours") << ends << 1u << 0 << QList<int>{0, 1, 0};
}

void TestLoopBuilder::exclusiveBroken()
{
    QFETCH(ProjectData, project);
    QFETCH(quint32, seed);
    QFETCH(int, broken);
    QFETCH(QList<int>, order);
    refresh(project);

    project.buildLoop(seed);
    QCOMPARE(project.exclusiveBroken, broken);
    for (const PrjBuildTAG& e : project.loop)
        QVERIFY(e.EXCLUSIVE >= 0 && e.EXCLUSIVE <= 9);
    if (!order.isEmpty()) {
        QList<int> items;
        for (const PrjBuildTAG& e : project.loop)
            items.append(e.itemIndex);
        QCOMPARE(items, order);
    }
}

void TestLoopBuilder::sameSeedSameLoop()
{
    ProjectData first = mixedProject(60);
    ProjectData second = first;
    first.buildLoop(4242);
    second.buildLoop(99); // a build in between must not leave anything behind
    second.buildLoop(4242);

    QCOMPARE(second.loopCount, first.loopCount);
    QCOMPARE(first.loopCount, first.loop.size());
    QVERIFY(first.buildPool.isEmpty());
    for (qsizetype k = 0; k < first.loop.size(); ++k) {
        const PrjBuildTAG& a = first.loop.at(k);
        const PrjBuildTAG& b = second.loop.at(k);
        QCOMPARE(b.itemIndex, a.itemIndex);
        QCOMPARE(b.repNo, a.repNo);
        QCOMPARE(b.time, a.time);
        QCOMPARE(b.fillTicks, a.fillTicks);
        QCOMPARE(b.EXCLUSIVE, a.EXCLUSIVE);
        QCOMPARE(b.PATH.str(), a.PATH.str());
    }
    QCOMPARE(second.exclusiveBroken, first.exclusiveBroken);

    // Every repetition of every item appears exactly once, with the item's data.
    std::set<std::pair<int, int>> seen;
    for (const PrjBuildTAG& e : first.loop) {
        const PrjInfoTAG& item = first.items.at(e.itemIndex);
        QVERIFY(seen.insert({e.itemIndex, e.repNo}).second);
        QCOMPARE(e.extRepeat, item.extRepeat);
        QCOMPARE(e.PATH.str(), item.PATH.str());
        QCOMPARE(e.TIME, item.TIME);
        QCOMPARE(e.EXCLUSIVE, static_cast<int>(item.EXCLUSIVE <= 9 ? item.EXCLUSIVE : 0));
        QVERIFY(e.repNo >= 1 && e.repNo <= item.extRepeat);
    }
    int expectedEntries = 0;
    for (const PrjInfoTAG& item : first.items)
        expectedEntries += item.extRepeat;
    QCOMPARE(first.loopCount, expectedEntries);
}

void TestLoopBuilder::orderingFollowsTheScoreRule_data()
{
    QTest::addColumn<quint32>("total");
    QTest::addColumn<quint32>("seed");

    // Without a length every item starts at 0 and many scores tie exactly; the tie must
    // go to the earlier entry in the pool.
    QTest::newRow("no length, ties") << 0u << 1u;
    QTest::newRow("60 min, seed 1") << 60u << 1u;
    QTest::newRow("60 min, seed 31337") << 60u << 31337u;
    QTest::newRow("short loop") << 5u << 8u;
}

void TestLoopBuilder::orderingFollowsTheScoreRule()
{
    QFETCH(quint32, total);
    QFETCH(quint32, seed);

    ProjectData project = mixedProject(total);
    LoopPlan plan;
    const QList<PrjBuildTAG> planned = plannedEntries(project, seed, &plan);
    project.buildLoop(seed);
    QCOMPARE(entryIds(project.loop), plainOrder(planned, plan.loopSeconds));
}

void TestLoopBuilder::degenerateEntriesArePlacedOnce_data()
{
    QTest::addColumn<ProjectData>("project");

    // Base 0.3 s: L = (0.3 + 59.59) / 60 truncated = 0, a loop of 0 seconds (q = 0).
    ProjectData empty;
    empty.FILLMODE = 4;
    empty.appendItem(makePicture(QStringLiteral("a.png"), 0.1, 3));
    empty.appendItem(makePicture(QStringLiteral("b.png"), 0.0, 2));
    QTest::newRow("loop of 0 seconds") << empty;

    // 100 repetitions in 60 s: q = 60 / 100 = 0.
    ProjectData dense;
    dense.TOTAL = 1;
    dense.appendItem(makeItem(QStringLiteral("a.avi"), 0.1, 100));
    dense.appendItem(makeItem(QStringLiteral("b.avi"), 0.2, 3, 0, 1));
    dense.appendItem(makeItem(QStringLiteral("c.avi"), 0.2, 3, 0, 1));
    QTest::newRow("more repetitions than seconds") << dense;

    // A play time that is not a number makes every later score undefined.
    ProjectData nan;
    nan.TOTAL = 1;
    nan.FILLMODE = 4;
    nan.appendItem(makeItem(QStringLiteral("a.avi"), std::numeric_limits<double>::quiet_NaN(), 3));
    nan.appendItem(makeItem(QStringLiteral("b.avi"), 10.0, 2, 0, 1));
    QTest::newRow("time not a number") << nan;

    ProjectData nanNoLength = nan;
    nanNoLength.TOTAL = 0;
    QTest::newRow("time not a number, no length") << nanNoLength;
}

void TestLoopBuilder::degenerateEntriesArePlacedOnce()
{
    QFETCH(ProjectData, project);
    refresh(project);
    project.buildLoop(3);

    std::set<std::pair<int, int>> seen;
    for (const PrjBuildTAG& e : project.loop)
        QVERIFY(seen.insert({e.itemIndex, e.repNo}).second);
    int expectedEntries = 0;
    for (const PrjInfoTAG& item : project.items)
        expectedEntries += item.extRepeat;
    QCOMPARE(project.loopCount, expectedEntries);
    QCOMPARE(static_cast<int>(seen.size()), expectedEntries);
    QVERIFY(project.buildPool.isEmpty());
}

void TestLoopBuilder::fastOrderingEqualsTheScan_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<quint32>("total");
    for (quint32 seed = 1; seed <= 40; ++seed) {
        // Every fourth project without a requested length: equal targets everywhere.
        const quint32 total = seed % 4 == 0 ? 0u : 5u + seed % 30;
        QTest::newRow(qPrintable(QStringLiteral("seed %1, %2 min").arg(seed).arg(total)))
            << seed << total;
    }
}

void TestLoopBuilder::fastOrderingEqualsTheScan()
{
    // Random projects: repetitions shared by several items (one scoring class), exclusive
    // groups, times of every size, videos and pictures.
    QFETCH(quint32, seed);
    QFETCH(quint32, total);
    LoopRandom shape(seed);
    ProjectData project;
    project.TOTAL = total;
    project.FILLMODE = seed % 5;
    const int itemCount = 1 + shape.draw() % 40;
    for (int i = 0; i < itemCount; ++i) {
        const quint32 repeat = 1 + quint32(shape.draw() % 12);
        const double time = 1.0 + shape.draw() % 300 / 10.0;
        const quint32 group = shape.draw() % 3 == 0 ? quint32(shape.draw() % 4) : 0u;
        project.appendItem(makeItem(QStringLiteral("f%1.avi").arg(i), time, repeat,
                                    quint32(shape.draw() % 3), group,
                                    i % 3 == 0 ? kTypePicture : kTypeVideo));
    }
    project.extendByPriority();
    project.computeStatistics();
    LoopRandom random(seed * 7919u);
    const LoopPlan plan = planLoopEntries(project, random);
    QCOMPARE(playOrderByClasses(project.buildPool, plan.loopSeconds),
             playOrderByScan(project.buildPool, plan.loopSeconds));
}

QTEST_GUILESS_MAIN(TestLoopBuilder)
#include "tst_loopbuilder.moc"
