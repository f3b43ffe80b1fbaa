#include "report/LoopReport.h"

#include "model/ProjectData.h"
#include "platform/CzechCollator.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>

namespace clipvane {

const char kLoopReportNoDurationMessage[] =
    "Smyčka nemá žádnou délku - přehled smyčky nelze sestavit.";

namespace {

// The exclusive groups that keep items apart; 0 is none, larger numbers (only from a
// project file) are none as well for the builder and are not reported.
constexpr qint32 kFirstGroup = 1;
constexpr qint32 kLastGroup = 9;

// The play time of an entry together with the waiting time added after it.
double spanOf(const PrjBuildTAG& entry)
{
    return entry.TIME + entry.fillTicks * 0.02;
}

bool inGroup(const PrjBuildTAG& entry)
{
    return entry.EXCLUSIVE >= kFirstGroup && entry.EXCLUSIVE <= kLastGroup;
}

// Czech collation, case-insensitive; names the collation holds equal ("Reklama" and
// "reklama") in the order of their bytes, so that the order never depends on the loop.
bool categoryBefore(const CategoryReportLine& a, const CategoryReportLine& b)
{
    const int order = czechCollator().compare(a.name, b.name);
    if (order != 0)
        return order < 0;
    return a.name.toUtf8() < b.name.toUtf8();
}

} // namespace

Result<LoopReport> makeLoopReport(const ProjectData& project)
{
    const qsizetype n = std::clamp<qsizetype>(project.loopCount, 0, project.loop.size());
    const QList<PrjBuildTAG>& loop = project.loop;

    // The duration accumulated exactly as the builder's start-time step runs its clock,
    // so that the start times and the duration agree to the last bit.
    double duration = 0.0;
    for (qsizetype k = 0; k < n; ++k) {
        duration = duration + loop.at(k).TIME;
        duration = duration + loop.at(k).fillTicks * 0.02;
    }
    // Also refuses what no division can make sense of: a negative or non-finite duration
    // (play times from a damaged project file).
    if (!(duration > 0.0) || !std::isfinite(duration))
        return Result<LoopReport>::failed(QString::fromUtf8(kLoopReportNoDurationMessage));

    LoopReport report;
    report.duration = duration;
    report.entryCount = qint32(n);

    report.entries.reserve(n);
    for (qsizetype k = 0; k < n; ++k) {
        const PrjBuildTAG& entry = loop.at(k);
        report.entries.append(LoopReportEntry{entry.itemIndex, entry.time, spanOf(entry),
                                              inGroup(entry) ? entry.EXCLUSIVE : 0});
    }

    // Items: the entries of each item in loop order.
    const qsizetype itemCount = project.items.size();
    QList<QList<const PrjBuildTAG*>> entriesOf(itemCount);
    for (qsizetype k = 0; k < n; ++k) {
        const qint32 index = loop.at(k).itemIndex;
        if (index >= 0 && index < itemCount)
            entriesOf[index].append(&loop.at(k));
    }
    report.items.reserve(itemCount);
    for (qsizetype i = 0; i < itemCount; ++i) {
        ItemReportLine line;
        line.index = i;
        line.path = project.items.at(i).PATH.str();
        line.description = project.items.at(i).fileInfo.DESCRIPTION.str();
        line.category = project.items.at(i).fileInfo.KATEGORY.str();
        const QList<const PrjBuildTAG*>& entries = entriesOf.at(i);
        const qsizetype plays = entries.size();
        line.plays = qint32(plays);
        if (plays > 0) {
            double spans = 0.0;
            for (const PrjBuildTAG* entry : entries)
                spans += spanOf(*entry);
            line.share = 100.0 * spans / duration;
            line.perHour = double(plays) * 3600.0 / duration;
            line.perDay = double(plays) * 86400.0 / duration;
            // The gap after the last entry reaches the first entry of the next pass.
            double least = entries.first()->time + duration - entries.last()->time;
            double greatest = least;
            for (qsizetype j = 0; j + 1 < plays; ++j) {
                const double gap = entries.at(j + 1)->time - entries.at(j)->time;
                least = std::min(least, gap);
                greatest = std::max(greatest, gap);
            }
            line.minGap = least;
            line.maxGap = greatest;
            line.idealGap = duration / double(plays);
        }
        report.items.append(line);
    }

    // Categories, found in loop order and then sorted by name.
    QHash<QString, qsizetype> categoryAt;
    for (qsizetype k = 0; k < n; ++k) {
        const PrjBuildTAG& entry = loop.at(k);
        const QString name = entry.fileInfo.KATEGORY.str();
        auto found = categoryAt.constFind(name);
        if (found == categoryAt.constEnd()) {
            found = categoryAt.insert(name, report.categories.size());
            report.categories.append(CategoryReportLine{name, 0, 0.0});
        }
        CategoryReportLine& line = report.categories[found.value()];
        ++line.plays;
        line.share += spanOf(entry); // summed in loop order, turned into percent below
    }
    for (CategoryReportLine& line : report.categories)
        line.share = 100.0 * line.share / duration;
    std::sort(report.categories.begin(), report.categories.end(), categoryBefore);

    // Exclusive groups. The panel plays the first entry right after the last one, so that
    // pair counts as neighbours too; a loop of one entry has no neighbours at all.
    std::array<GroupReportLine, kLastGroup + 1> groups{};
    for (qsizetype k = 0; k < n; ++k) {
        const PrjBuildTAG& entry = loop.at(k);
        if (!inGroup(entry))
            continue;
        GroupReportLine& group = groups[size_t(entry.EXCLUSIVE)];
        ++group.entries;
        if (n > 1 && loop.at((k + 1) % n).EXCLUSIVE == entry.EXCLUSIVE)
            ++group.adjacent;
    }
    for (qint32 g = kFirstGroup; g <= kLastGroup; ++g) {
        GroupReportLine group = groups[size_t(g)];
        if (group.entries == 0)
            continue;
        group.group = g;
        group.feasible = group.entries <= report.entryCount - group.entries;
        report.groups.append(group);
    }
    return report;
}

std::optional<LoopReport> computeLoopReport(const ProjectData& project)
{
    Result<LoopReport> report = makeLoopReport(project);
    if (!report)
        return std::nullopt;
    return std::move(report.value());
}

} // namespace clipvane
