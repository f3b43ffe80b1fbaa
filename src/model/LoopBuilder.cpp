// The loop builder: turns the project's items into the concrete loop the panel plays.
//
// Every repetition of every item becomes one entry. Repetitions of one item are spread
// evenly over the loop (with a random offset per item when a length is requested), the
// items of an exclusive group take interleaved slots, and the entries are then picked
// one by one: at each step the entry whose target time is nearest to the running play
// time, measured in units of its own spacing, comes next. Finally the time that the
// loop falls short of its length is handed out as waiting time to the entries the fill
// mode selects.
//
// The arithmetic is evaluated exactly in the order written below (the build disables
// floating-point contraction), so a given seed gives the same loop on every machine.
#include "model/LoopBuilder.h"

#include "model/LoopRandom.h"
#include "platform/CFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <limits>
#include <vector>

namespace clipvane {
namespace {

// The smallest score search starts above this; an entry whose score is not below it
// (a NaN play time) is placed by the fallback rule.
constexpr double kNoScore = 1e20;
// The slot search of an exclusive group starts above this.
constexpr double kNoSlot = 100000000.0;

// Truncation toward zero into the signed 64-bit range; NaN gives 0.
qint64 truncToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

// The ordering score of an entry is
//     |u - time| / q / (1.5 * extRepeat),
// where u is the play time reached so far and q the loop length divided by extRepeat in
// whole seconds. A q of 0 (more repetitions than the loop has seconds, or a loop of 0
// seconds) counts as 1, so that such entries are still placed by their distance.
struct ScoreDivisors {
    double q = 1.0;
    double spread = 1.0; // 1.5 * extRepeat
};

ScoreDivisors divisorsOf(quint32 loopSeconds, qint32 extRepeat)
{
    const quint32 spacing = loopSeconds / static_cast<quint32>(extRepeat);
    ScoreDivisors divisor;
    divisor.q = spacing != 0 ? static_cast<double>(spacing) : 1.0;
    divisor.spread = 1.5 * extRepeat;
    return divisor;
}

// Scoring every remaining entry exactly at every pick costs two divisions each, and the
// picks make the ordering quadratic. The estimate distance * (1 / (q * spread)) costs one
// multiplication and differs from the exact score by a few units in the last place at
// most (each of the roundings involved is relative 2^-53). An estimate above
// best * (1 + 1e-12) therefore proves that the exact score is not below the best one so
// far, and the entry can be passed over without changing which entry wins; the others
// are scored exactly. Near the bottom of the double range that argument fails, so tiny
// estimates are always scored exactly.
constexpr double kBoundSlack = 1.0 + 1e-12;
constexpr double kBoundFloor = 1e-280;

} // namespace

quint32 builderGroup(const PrjInfoTAG& item)
{
    return item.EXCLUSIVE < kExclusiveGroups ? item.EXCLUSIVE : 0;
}

bool mayBeLengthened(quint32 fillMode, const PrjInfoTAG& item)
{
    switch (fillMode) {
    case 1:
        return item.isPicture() && item.PRIORITY >= 1;
    case 2:
        return item.PRIORITY >= 1;
    case 3:
        return item.isPicture();
    case 4:
        return true;
    default:
        return false;
    }
}

LoopPlan planLoopEntries(ProjectData& project, LoopRandom& random)
{
    QList<PrjInfoTAG>& items = project.items;
    QList<PrjBuildTAG>& pool = project.buildPool;
    pool.clear();
    project.loop.clear();

    struct GroupCounter {
        qint32 items = 0;
        qint64 entries = 0; // sum of extRepeat of the group's items
    };
    std::array<GroupCounter, kExclusiveGroups> groups{};

    LoopPlan plan;
    quint32 minutes = project.TOTAL;
    if (project.TOTAL == 0) {
        // No length requested: the base length rounded up to whole minutes (a base that
        // passes a whole minute by less than 0.41 s is rounded down), and every item
        // starts at the beginning of its spacing.
        plan.fixedOffsets = true;
        minutes = truncToU32((project.baseLength + 59.59) / 60);
    }
    plan.loopSeconds = minutes * 60u; // 32-bit product, like the requested length
    const double loopSeconds = plan.loopSeconds;

    qsizetype entryCount = 0;
    for (const PrjInfoTAG& item : items)
        entryCount += std::max(item.extRepeat, 0);
    pool.reserve(entryCount);

    // Index of each item's first entry; an item's entries follow each other in repNo order.
    std::vector<qsizetype> firstEntry(static_cast<size_t>(items.size()), 0);

    for (qsizetype j = 0; j < items.size(); ++j) {
        const PrjInfoTAG& item = items.at(j);
        // The offset is drawn even for an item without entries, so that the draws of the
        // other items do not depend on it.
        const double r = plan.fixedOffsets ? 0.0 : random.fraction();
        const quint32 group = builderGroup(item);
        const bool lengthened = mayBeLengthened(project.FILLMODE, item);

        firstEntry[static_cast<size_t>(j)] = pool.size();
        for (qint32 k = 0; k < item.extRepeat; ++k) {
            PrjBuildTAG entry;
            entry.PATH = item.PATH;
            entry.time = (k + r) * loopSeconds / item.extRepeat;
            entry.TIME = item.TIME;
            entry.extRepeat = item.extRepeat;
            entry.repNo = k + 1;
            entry.fillFlag = lengthened ? 1 : 0;
            entry.fillTicks = 0;
            entry.EXCLUSIVE = static_cast<qint32>(group);
            entry.itemIndex = static_cast<qint32>(j);
            entry.fileInfo = item.fileInfo;
            pool.append(std::move(entry));
            if (lengthened)
                ++plan.fillCount;
        }
        if (group != 0) {
            ++groups[group].items;
            groups[group].entries += std::max(item.extRepeat, 0);
        }
    }

    // Exclusive groups: the group's N entries share N evenly spaced slots, each item
    // taking extRepeat of them spread evenly, so that members alternate.
    std::vector<qsizetype> members;
    std::vector<qsizetype> slotOrder;
    std::vector<qint32> slotsUsed(static_cast<size_t>(items.size()), 0);
    for (quint32 g = 1; g < kExclusiveGroups; ++g) {
        if (groups[g].items == 0)
            continue;
        const qint64 slotCount = groups[g].entries;

        members.clear();
        for (qsizetype j = 0; j < items.size(); ++j) {
            PrjInfoTAG& item = items[j];
            if (builderGroup(item) != g)
                continue;
            item.slotsTaken = 0;
            item.nextDue = 0.0;
            members.push_back(j);
        }

        slotOrder.clear();
        for (;;) {
            double earliest = kNoSlot;
            qsizetype chosen = -1;
            for (qsizetype m : members) {
                const PrjInfoTAG& item = items.at(m);
                if (item.slotsTaken < item.extRepeat && item.nextDue < earliest) {
                    earliest = item.nextDue;
                    chosen = m;
                }
            }
            if (chosen < 0)
                break;
            PrjInfoTAG& item = items[chosen];
            ++item.slotsTaken;
            item.nextDue =
                item.nextDue + static_cast<double>(slotCount) / static_cast<double>(item.extRepeat);
            slotOrder.push_back(chosen);
        }

        const double offset = random.fraction();

        // A member's entries take its slots in slot order, repetition 1 the first slot.
        for (qsizetype m : members)
            slotsUsed[static_cast<size_t>(m)] = 0;
        for (size_t slot = 0; slot < slotOrder.size(); ++slot) {
            const auto m = static_cast<size_t>(slotOrder[slot]);
            PrjBuildTAG& entry = pool[firstEntry[m] + slotsUsed[m]++];
            entry.time =
                (static_cast<double>(slot) + offset) * loopSeconds / static_cast<double>(slotCount);
        }
    }
    return plan;
}

std::vector<qint32> playOrderByScan(const QList<PrjBuildTAG>& pool, quint32 loopSeconds)
{
    // The entries not yet placed, in pool order: their index in buildPool, and beside it
    // their target time and the inverse divisor of the estimate, kept in step so that the
    // scan reads memory in order. Only these small values move when an entry is taken
    // out; the records stay where they are.
    const auto entryCount = static_cast<size_t>(pool.size());
    std::vector<qint32> remaining(entryCount);
    std::vector<double> targets(entryCount);
    std::vector<double> inverses(entryCount);
    std::vector<ScoreDivisors> divisors(entryCount);
    for (size_t i = 0; i < entryCount; ++i) {
        const PrjBuildTAG& entry = pool.at(static_cast<qsizetype>(i));
        divisors[i] = divisorsOf(loopSeconds, entry.extRepeat);
        remaining[i] = static_cast<qint32>(i);
        targets[i] = entry.time;
        inverses[i] = 1.0 / (divisors[i].q * divisors[i].spread);
    }

    std::vector<qint32> order;
    order.reserve(entryCount);
    double playTime = 0.0;
    while (!remaining.empty()) {
        double best = kNoScore;
        size_t winner = 0; // when nothing scores (NaN times), the first remaining entry
        const size_t count = remaining.size();
        const double* target = targets.data();
        const double* inverse = inverses.data();
        for (size_t p = 0; p < count; ++p) {
            const double distance = std::fabs(playTime - target[p]);
            const double estimate = distance * inverse[p];
            if (estimate > best * kBoundSlack && estimate > kBoundFloor)
                continue;
            const ScoreDivisors& divisor = divisors[static_cast<size_t>(remaining[p])];
            const double score = distance / divisor.q / divisor.spread;
            if (score < best) {
                best = score;
                winner = p;
            }
        }
        const qint32 index = remaining[winner];
        const auto at = static_cast<std::ptrdiff_t>(winner);
        remaining.erase(remaining.begin() + at);
        targets.erase(targets.begin() + at);
        inverses.erase(inverses.begin() + at);
        order.push_back(index);
        playTime += pool.at(index).TIME;
    }
    return order;
}

namespace {

// "The next position still free at or after x" over positions 0..size-1 (size means
// none), with path halving: each position is taken out once, and a query costs nearly
// nothing on average.
class NextFree {
public:
    explicit NextFree(size_t size) : m_next(size + 1)
    {
        for (size_t i = 0; i <= size; ++i)
            m_next[i] = static_cast<qint32>(i);
    }
    qint32 find(qint32 x)
    {
        while (m_next[size_t(x)] != x) {
            m_next[size_t(x)] = m_next[size_t(m_next[size_t(x)])];
            x = m_next[size_t(x)];
        }
        return x;
    }
    void take(qint32 x) { m_next[size_t(x)] = x + 1; }

private:
    std::vector<qint32> m_next;
};

// The entries that share one scoring (the same extRepeat, hence the same divisors), in
// order of target time and, for equal times, of pool index. The score is the distance
// to the play time divided by the same two numbers for all of them, so the best of them
// lies next to the play time: the nearest free entry above it or below it.
struct ScoreClass {
    ScoreDivisors divisors;
    std::vector<double> targets;
    std::vector<qint32> entries; // pool index at each position
    NextFree above{0};           // free positions from a position upwards
    NextFree below{0};           // the same mirrored: position p is m - 1 - p

    qint32 size() const { return static_cast<qint32>(targets.size()); }

    // The free entry at or after `from` (size() for none).
    qint32 freeFrom(qint32 from) { return above.find(from); }
    // The free entry at or before `from` (-1 for none).
    qint32 freeUpTo(qint32 from)
    {
        if (from < 0)
            return -1;
        return size() - 1 - below.find(size() - 1 - from);
    }
    void take(qint32 position)
    {
        above.take(position);
        below.take(size() - 1 - position);
    }
    // Of the free entries with the target of `position`, the one first in the pool.
    qint32 firstWithTarget(qint32 position)
    {
        const double target = targets[size_t(position)];
        const auto first = std::lower_bound(targets.begin(), targets.end(), target);
        return freeFrom(static_cast<qint32>(first - targets.begin()));
    }
};

} // namespace

std::vector<qint32> playOrderByClasses(const QList<PrjBuildTAG>& pool, quint32 loopSeconds)
{
    const auto entryCount = static_cast<qint32>(pool.size());
    // Classes by extRepeat, in the order they are first met.
    std::vector<ScoreClass> classes;
    std::vector<qint32> classOf(size_t(entryCount), 0);
    {
        std::vector<std::pair<qint32, qint32>> keys; // extRepeat, class
        for (qint32 i = 0; i < entryCount; ++i) {
            const qint32 repeat = pool.at(i).extRepeat;
            auto found = std::find_if(keys.begin(), keys.end(),
                                      [repeat](const auto& key) { return key.first == repeat; });
            if (found == keys.end()) {
                keys.emplace_back(repeat, static_cast<qint32>(classes.size()));
                classes.emplace_back();
                classes.back().divisors = divisorsOf(loopSeconds, repeat);
                found = keys.end() - 1;
            }
            classOf[size_t(i)] = found->second;
            classes[size_t(found->second)].entries.push_back(i);
        }
    }
    std::vector<qint32> positionOf(size_t(entryCount), 0);
    for (ScoreClass& c : classes) {
        std::stable_sort(c.entries.begin(), c.entries.end(),
                         [&pool](qint32 a, qint32 b) { return pool.at(a).time < pool.at(b).time; });
        c.targets.reserve(c.entries.size());
        for (size_t p = 0; p < c.entries.size(); ++p) {
            c.targets.push_back(pool.at(c.entries[p]).time);
            positionOf[size_t(c.entries[p])] = static_cast<qint32>(p);
        }
        c.above = NextFree(c.entries.size());
        c.below = NextFree(c.entries.size());
    }
    NextFree anyFree{static_cast<size_t>(entryCount)}; // by pool index: the fallback's first entry

    std::vector<qint32> order;
    order.reserve(size_t(entryCount));
    double playTime = 0.0;
    for (qint32 placed = 0; placed < entryCount; ++placed) {
        double best = kNoScore;
        qint32 winner = -1;
        const auto consider = [&](ScoreClass& c, qint32 position) {
            if (position < 0 || position >= c.size())
                return;
            const double distance = std::fabs(playTime - c.targets[size_t(position)]);
            const double score = distance / c.divisors.q / c.divisors.spread;
            const qint32 index = c.entries[size_t(position)];
            if (score < best || (score == best && winner >= 0 && index < winner)) {
                best = score;
                winner = index;
            }
        };
        for (ScoreClass& c : classes) {
            const auto firstAbove = static_cast<qint32>(
                std::lower_bound(c.targets.begin(), c.targets.end(), playTime) - c.targets.begin());
            const qint32 up = c.freeFrom(firstAbove);
            if (up < c.size())
                consider(c, up);
            const qint32 down = c.freeUpTo(firstAbove - 1);
            if (down >= 0)
                consider(c, c.firstWithTarget(down));
        }
        if (winner < 0)
            winner = anyFree.find(0); // nothing scores: the first entry left, as the scan
        ScoreClass& c = classes[size_t(classOf[size_t(winner)])];
        c.take(positionOf[size_t(winner)]);
        anyFree.take(winner);
        order.push_back(winner);
        playTime += pool.at(winner).TIME;
    }
    return order;
}

void orderLoopEntries(ProjectData& project, const LoopPlan& plan)
{
    QList<PrjBuildTAG>& pool = project.buildPool;
    QList<PrjBuildTAG>& loop = project.loop;
    loop.clear();
    loop.reserve(pool.size());

    // Times that are not numbers cannot be sorted: such a pool is ordered by the scan.
    const bool finite = std::all_of(pool.cbegin(), pool.cend(), [](const PrjBuildTAG& entry) {
        return std::isfinite(entry.time) && std::isfinite(entry.TIME);
    });
    const std::vector<qint32> order = finite ? playOrderByClasses(pool, plan.loopSeconds)
                                             : playOrderByScan(pool, plan.loopSeconds);
    for (const qint32 index : order)
        loop.append(std::move(pool[index]));
    pool.clear();

    // Waiting time, in ticks of 20 ms: the loop's shortfall shared out evenly over the
    // entries that may be lengthened, in loop order, until it is used up.
    qint64 ticksLeft = 0;
    qint64 share = 0;
    if (plan.fillCount > 0) {
        ticksLeft = truncToInt64((plan.loopSeconds - project.extLength) * 50);
        if (ticksLeft > 0) {
            share = ticksLeft / plan.fillCount;
            if (ticksLeft % plan.fillCount != 0)
                ++share;
        }
    }

    double startTime = 0.0;
    for (PrjBuildTAG& entry : loop) {
        entry.time = startTime;
        startTime = startTime + entry.TIME;
        if (entry.fillFlag == 1 && ticksLeft > 0) {
            const qint64 ticks =
                std::min({share, ticksLeft, qint64(std::numeric_limits<qint32>::max())});
            entry.fillTicks = static_cast<qint32>(ticks);
            ticksLeft -= ticks;
            startTime = startTime + entry.fillTicks * 0.02;
        }
    }

    project.exclusiveBroken = 0;
    for (qsizetype k = 0; k + 1 < loop.size(); ++k) {
        if (loop.at(k).EXCLUSIVE != 0 && loop.at(k).EXCLUSIVE == loop.at(k + 1).EXCLUSIVE) {
            project.exclusiveBroken = 1;
            break;
        }
    }
    project.loopCount = static_cast<qint32>(loop.size());
}

void ProjectData::buildLoop(std::optional<quint32> seed)
{
    LoopRandom random(seed.value_or(static_cast<quint32>(std::time(nullptr))));
    const LoopPlan plan = planLoopEntries(*this, random);
    orderLoopEntries(*this, plan);
}

} // namespace clipvane
