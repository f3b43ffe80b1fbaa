/*
 * Turns a generated loop into what the project dialog's loop list shows: a fixed column table, the
 * text and icon of each cell, the marking of exclusive neighbours and the times text. Every
 * function only reads the project or an entry.
 */
#include "model/LoopDisplay.h"

#include "platform/CFormat.h"

#include <algorithm>
#include <cmath>

namespace clipvane {

const std::array<ItemColumn, kLoopColumnCount>& loopColumns()
{
    // Built once on the first call and shared by every later call.
    static const std::array<ItemColumn, kLoopColumnCount> columns = {{
        {QStringLiteral("Čas"), 75, Qt::AlignLeft},
        {QStringLiteral("Soubor"), 190, Qt::AlignLeft},
        {QStringLiteral("Délka [s]"), 60, Qt::AlignRight},
        {QStringLiteral("Počet"), 55, Qt::AlignRight},
        {QStringLiteral("Popis"), 210, Qt::AlignLeft},
        {QStringLiteral("Kategorie"), 105, Qt::AlignLeft},
    }};
    return columns;
}

QString loopCellText(const PrjBuildTAG& entry, int column)
{
    switch (column) {
    case LoopStart: {
        // Whole minutes (there is no hours field: 75 minutes show as 75) and the seconds
        // that remain, as the script's comment lines show them.
        const quint32 minutes = truncToU32(entry.time / 60);
        // Only minutes below 10 get a leading zero: 65.5 s gives minutes 1, shown as "01:", then
        // the remaining 5.5 s; 600 s gives "10:".
        return (minutes < 10 ? QStringLiteral("0") : QString()) + QString::number(minutes) +
               QLatin1Char(':') + formatFixed(std::fmod(entry.time, 60.0), 5, 2, true);
    }
    case LoopFile:
        return entry.PATH;
    case LoopTime:
        return formatFixed(entry.TIME, 0, 2);
    case LoopRepetition:
        return QStringLiteral("%1 / %2")
            .arg(static_cast<quint32>(entry.repNo))
            .arg(static_cast<quint32>(entry.extRepeat));
    case LoopDescription:
        return entry.fileInfo.DESCRIPTION;
    case LoopCategory:
        return entry.fileInfo.KATEGORY;
    default:
        return QString();
    }
}

int loopCellIcon(const PrjBuildTAG& entry, int column)
{
    return column == LoopFile ? mediaIcon(entry.fileInfo) : NoIcon;
}

bool sharesExclusiveGroup(const ProjectData& project, int row)
{
    // Both loopCount and the list size bound the rows, so neither a loopCount beyond the list nor
    // list entries beyond loopCount are ever looked at.
    const int count = std::min<qsizetype>(project.loopCount, project.loop.size());
    if (row < 0 || row >= count)
        return false;
    const qint32 group = project.loop.at(row).EXCLUSIVE;
    // Group 0 and negative values mean no group, so such rows are never marked.
    if (group <= 0)
        return false;
    // Row 0 is compared only with row 1, and the last counted row only with the row before it.
    return (row > 0 && project.loop.at(row - 1).EXCLUSIVE == group) ||
           (row < count - 1 && project.loop.at(row + 1).EXCLUSIVE == group);
}

QString loopTimesText(const ProjectData& project)
{
    const double requested = project.requestedSeconds();
    const QString twoBreaks = QStringLiteral("\r\n\r\n");
    const QString threeBreaks = QStringLiteral("\r\n\r\n\r\n");
    // The remaining time is requested minus extLength, so it becomes negative when the loop runs
    // longer than requested; no added-time line is included here.
    return formatDuration(requested) + twoBreaks + project.baseText + threeBreaks +
           project.extText + threeBreaks + formatDuration(requested - project.extLength);
}

} // namespace clipvane
