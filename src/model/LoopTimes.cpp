// Loop timing: extension of repetitions by priority, the category statistics and the
// times text of the project half of the main window.
#include "model/ProjectData.h"

#include "platform/CFormat.h"

#include <algorithm>
#include <cmath>

namespace clipvane {
namespace {

// An item without play time never fills the loop: extending it would not end. It takes
// part in the extension as if it had no priority.
qint32 extensionPriority(const PrjInfoTAG& item)
{
    if (!(item.TIME > 0.0))
        return 0;
    return static_cast<qint32>(std::min<quint32>(item.PRIORITY, 0x7FFFFFFF));
}

} // namespace

void ProjectData::extendByPriority()
{
    // extRepeat is a signed count: a REPEAT beyond its range counts as the largest one.
    for (PrjInfoTAG& item : items)
        item.extRepeat = static_cast<qint32>(std::min<quint32>(item.REPEAT, 0x7FFFFFFF));
    qint64 entries = entryCount();

    const double requested = TOTAL * 60.0;
    for (int pass = 0;; ++pass) {
        qint32 largestPriority = 0;
        double sum = 0.0;
        for (PrjInfoTAG& item : items) {
            item.priorityCredit = extensionPriority(item);
            largestPriority = std::max(largestPriority, item.priorityCredit);
            sum += item.extRepeat * item.TIME;
        }
        if (pass == 0 && (items.isEmpty() || largestPriority == 0))
            return;

        for (;;) {
            if (sum >= requested)
                return;
            qint32 m = 0;
            for (const PrjInfoTAG& item : items)
                m = std::max(m, item.priorityCredit);
            if (m == 0)
                break; // next pass

            bool grew = false;
            for (PrjInfoTAG& item : items) {
                if (item.priorityCredit == m && item.TIME <= requested - sum) {
                    if (entries >= kMostLoopEntries)
                        return;
                    ++entries;
                    ++item.extRepeat;
                    --item.priorityCredit;
                    const double before = sum;
                    sum += item.TIME;
                    // A time too small to change the sum would never fill the loop.
                    grew = grew || sum != before;
                }
            }
            if (!grew)
                return;
        }
    }
}

qint64 ProjectData::entryCount() const
{
    qint64 entries = 0;
    for (const PrjInfoTAG& item : items)
        entries += std::max(item.extRepeat, 0);
    return entries;
}

void ProjectData::computeStatistics()
{
    baseLength = 0.0;
    extLength = 0.0;
    for (const PrjInfoTAG& item : items) {
        baseLength += static_cast<double>(item.REPEAT) * item.TIME;
        extLength += static_cast<double>(item.extRepeat) * item.TIME;
    }
    baseText = formatDuration(baseLength);
    extText = formatDuration(extLength);

    statistics.clear();
    for (const PrjInfoTAG& item : items) {
        const QString name =
            item.fileInfo.KATEGORY.isEmpty() ? kUncategorised : item.fileInfo.KATEGORY.str();
        const double base = static_cast<double>(item.REPEAT) * item.TIME;
        const double extended = static_cast<double>(item.extRepeat) * item.TIME;
        auto line = std::find_if(statistics.begin(), statistics.end(),
                                 [&](const PrjStatTAG& s) { return s.name.str() == name; });
        if (line != statistics.end()) {
            line->baseTime += base;
            line->extTime += extended;
        } else {
            statistics.append(PrjStatTAG{name, base, extended});
        }
    }

    QStringList lines;
    for (const PrjStatTAG& s : statistics) {
        // With no play time at all there is nothing to divide: every share shows 0.0 %.
        const double share = extLength != 0.0 ? s.extTime * 100 / extLength : 0.0;
        lines.append(s.name.str() + QStringLiteral(" \t") + formatDuration(s.extTime) +
                     QStringLiteral(" \t") + formatFixed(share, 4, 1) + QLatin1Char('%'));
    }
    statText = lines.join(QStringLiteral("\r\n"));
}

QString ProjectData::timesText() const
{
    const double requested = requestedSeconds();
    const QString twoBreaks = QStringLiteral("\r\n\r\n");
    const QString threeBreaks = QStringLiteral("\r\n\r\n\r\n");
    const QString fourBreaks = QStringLiteral("\r\n\r\n\r\n\r\n");
    return formatDuration(requested) + twoBreaks + baseText + threeBreaks +
           formatDuration(extLength - baseLength) + fourBreaks + extText + fourBreaks +
           formatDuration(requested - extLength);
}

QString formatDuration(double seconds)
{
    if (seconds == 0.0)
        seconds = 0.0; // no sign for a negative zero
    if (seconds < 0.0) {
        // Less than a minute below zero shows no minutes: "-0 min" reads as nothing at
        // all, and a time that rounds to zero needs no sign.
        if (formatFixed(-seconds, 0, 2) == QLatin1String("0.00"))
            return formatDuration(0.0);
        if (-seconds < 60.0)
            return QStringLiteral("-") + formatFixed(-seconds, 5, 2, true) + QStringLiteral(" s");
        return QStringLiteral("-") + formatDuration(-seconds);
    }
    QString text;
    // The minutes of any time the project can hold, whole: a 32-bit count would wrap.
    if (seconds / 60.0 > 0.0)
        text = QString::asprintf("%llu min  ",
                                 static_cast<unsigned long long>(std::min(seconds / 60, 1.8e19)));
    text += formatFixed(std::fmod(seconds, 60.0), 5, 2, true) + QStringLiteral(" s");
    return text;
}

} // namespace clipvane
