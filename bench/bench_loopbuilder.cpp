// Loop builder benchmark: a 24-hour loop of short clips (about 20,000 entries) and the
// same kind of project at a tenth of the size (about 2,000 entries). Prints the best
// of a few runs of buildLoop for each, their ratio, and the time of a plain ordering
// (every score computed with both divisions over an index pool) on the same entries as
// the reference. Then loops of about 100,000 and 600,000 entries: the builder against
// the scanning ordering (the builder's earlier, quadratic way) on the same pool. Every
// ordering must pick the same loop; the benchmark fails when one does not. The scan of
// 600,000 entries takes minutes; CLIPVANE_BENCH_QUICK=1 leaves it out.
#include "model/LoopBuilder.h"
#include "model/LoopRandom.h"
#include "model/ProjectData.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

using namespace clipvane;

namespace {

constexpr quint32 kSeed = 20240501;

// `items` clips of 3.5 .. 5 s with `repeat` repetitions each in a loop of `minutes`:
// a fifth of the items in exclusive groups 1..9, every twentieth with a priority, a
// third of them pictures, every entry lengthened by the fill.
ProjectData makeProject(int items, quint32 repeat, quint32 minutes)
{
    static const double times[] = {3.5, 4.0, 4.5, 5.0, 4.5};
    ProjectData project;
    project.TOTAL = minutes;
    project.FILLMODE = 4;
    for (int i = 0; i < items; ++i) {
        PrjInfoTAG item;
        item.PATH = QStringLiteral("Spoty\\clip%1.avi").arg(i, 4, 10, QLatin1Char('0'));
        item.TIME = times[i % 5];
        item.REPEAT = repeat;
        item.PRIORITY = i % 20 == 0 ? 1 : 0;
        item.EXCLUSIVE = i % 5 == 0 ? 1 + (i / 5) % 9 : 0;
        item.fileInfo.TYPE = i % 3 == 0 ? kTypePicture : kTypeVideo;
        item.fileInfo.VALID = 1;
        item.fileInfo.KATEGORY = QStringLiteral("Reklama");
        project.appendItem(item);
    }
    project.extendByPriority();
    project.computeStatistics();
    return project;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double bestBuild(const ProjectData& original, int runs, qsizetype* entries)
{
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        ProjectData project = original;
        const auto start = std::chrono::steady_clock::now();
        project.buildLoop(kSeed);
        best = std::min(best, seconds(std::chrono::steady_clock::now() - start));
        *entries = project.loop.size();
    }
    return best;
}

// The ordering step as plainly as it can be written: every remaining entry scored with
// both divisions at every pick. Returns the picked pool indices in order.
std::vector<qint32> plainOrder(const QList<PrjBuildTAG>& pool, quint32 loopSeconds)
{
    std::vector<qint32> remaining(static_cast<size_t>(pool.size()));
    std::iota(remaining.begin(), remaining.end(), 0);
    std::vector<qint32> order;
    order.reserve(remaining.size());
    double u = 0.0;
    while (!remaining.empty()) {
        double best = 1e20;
        size_t winner = 0;
        for (size_t p = 0; p < remaining.size(); ++p) {
            const PrjBuildTAG& e = pool.at(remaining[p]);
            const quint32 q0 = loopSeconds / static_cast<quint32>(e.extRepeat);
            const double q = q0 != 0 ? q0 : 1.0;
            const double score = std::fabs(u - e.time) / q / (1.5 * e.extRepeat);
            if (score < best) {
                best = score;
                winner = p;
            }
        }
        order.push_back(remaining[winner]);
        u += pool.at(remaining[winner]).TIME;
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(winner));
    }
    return order;
}

// Times the plain ordering on the planned entries of `original` and checks that it picks
// the same loop as the builder.
double bestPlain(const ProjectData& original, int runs, bool* same)
{
    ProjectData planned = original;
    LoopRandom random(kSeed);
    const LoopPlan plan = planLoopEntries(planned, random);
    const QList<PrjBuildTAG> pool = planned.buildPool;

    double best = 1e300;
    std::vector<qint32> order;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        order = plainOrder(pool, plan.loopSeconds);
        best = std::min(best, seconds(std::chrono::steady_clock::now() - start));
    }

    ProjectData built = original;
    built.buildLoop(kSeed);
    *same = built.loop.size() == static_cast<qsizetype>(order.size());
    for (size_t k = 0; *same && k < order.size(); ++k) {
        const PrjBuildTAG& expected = pool.at(order[k]);
        const PrjBuildTAG& actual = built.loop.at(static_cast<qsizetype>(k));
        *same = expected.itemIndex == actual.itemIndex && expected.repNo == actual.repNo;
    }
    return best;
}

// Builds `original` and orders its planned pool by the scan; prints both times and
// whether the orders are the same.
bool compareWithScan(const ProjectData& original, bool scan)
{
    ProjectData built = original;
    const auto start = std::chrono::steady_clock::now();
    built.buildLoop(kSeed);
    const double buildTime = seconds(std::chrono::steady_clock::now() - start);
    std::printf("loop builder, %lld entries: %.3f s (target <= 1 s for 100,000)\n",
                static_cast<long long>(built.loop.size()), buildTime);
    if (!scan)
        return true;
    ProjectData planned = original;
    LoopRandom random(kSeed);
    const LoopPlan plan = planLoopEntries(planned, random);
    const auto scanStart = std::chrono::steady_clock::now();
    const std::vector<qint32> order = playOrderByScan(planned.buildPool, plan.loopSeconds);
    const double scanTime = seconds(std::chrono::steady_clock::now() - scanStart);
    bool same = built.loop.size() == static_cast<qsizetype>(order.size());
    for (size_t k = 0; same && k < order.size(); ++k) {
        const PrjBuildTAG& expected = planned.buildPool.at(order[k]);
        const PrjBuildTAG& actual = built.loop.at(static_cast<qsizetype>(k));
        same = expected.itemIndex == actual.itemIndex && expected.repNo == actual.repNo;
    }
    std::printf("scanning ordering of the same pool: %.3f s; builder / scan = %.4f; "
                "same loop: %s\n",
                scanTime, buildTime / scanTime, same ? "yes" : "NO");
    return same;
}

} // namespace

int main()
{
    const ProjectData large = makeProject(400, 50, 1440);
    const ProjectData small = makeProject(400, 5, 144);

    qsizetype largeEntries = 0;
    qsizetype smallEntries = 0;
    const double smallTime = bestBuild(small, 5, &smallEntries);
    const double largeTime = bestBuild(large, 3, &largeEntries);
    bool same = false;
    const double plainTime = bestPlain(large, 2, &same);

    const double growth = largeTime / smallTime;
    std::printf("loop builder, %lld entries: %.3f s (best of 3; target <= 0.5 s)\n",
                static_cast<long long>(largeEntries), largeTime);
    std::printf("loop builder, %lld entries: %.4f s (best of 5)\n",
                static_cast<long long>(smallEntries), smallTime);
    std::printf("growth %lld -> %lld entries: %.1fx (target <= 100x)\n",
                static_cast<long long>(smallEntries), static_cast<long long>(largeEntries), growth);
    std::printf("reference, plain ordering of the %lld entries alone: %.3f s; "
                "builder / reference = %.2f\n",
                static_cast<long long>(largeEntries), plainTime, largeTime / plainTime);
    std::printf("plain ordering picks the same loop: %s\n", same ? "yes" : "NO");

    const bool quick = qEnvironmentVariableIntValue("CLIPVANE_BENCH_QUICK") != 0;
    same = compareWithScan(makeProject(2000, 50, 8000), true) && same;
    same = compareWithScan(makeProject(6000, 100, 45000), !quick) && same;
    return same ? 0 : 1;
}
