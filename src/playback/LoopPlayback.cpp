/*
 * Flattens a project's loop into playback entries laid end to end and answers time questions about
 * them. playbackOf gives each loop entry a video or picture entry, plus a wait after it when it
 * has fill ticks. It skips entries of no length and sets each start to the sum of the lengths
 * before. The entries therefore ascend in both start and loopIndex, which the binary searches in
 * entryAt and firstEntryOfLoopEntry rely on.
 */
#include "playback/LoopPlayback.h"

#include "library/FileProps.h"
#include "model/ProjectData.h"
#include "platform/CFormat.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace clipvane {
namespace {

// A time as the script carries it: a damaged one (negative, not a number, beyond any loop)
// counts as none, as the script writer counts it.
double scriptTime(double seconds)
{
    // A time that is not finite or not above zero gives 0, and anything longer is held at 4294967
    // seconds.
    return std::isfinite(seconds) && seconds > 0.0 ? std::min(seconds, 4294967.0) : 0.0;
}

} // namespace

LoopPlayback playbackOf(const ProjectData& project, const QString& dataFolder)
{
    LoopPlayback playback;
    double start = 0.0;
    const auto append = [&](PlaybackEntry entry) {
        // Written as a negation so that a NaN length, which fails every comparison, is dropped
        // along with zero and negative ones.
        if (!(entry.length > 0.0))
            return;
        entry.start = start;
        start += entry.length;
        playback.entries.append(std::move(entry));
    };
    for (int index = 0; index < project.loop.size(); ++index) {
        const PrjBuildTAG& loopEntry = project.loop.at(index);
        const QString key = loopEntry.PATH.str();
        if (!isScriptSafeKey(key))
            continue;
        const FilePropsTAG& info = loopEntry.fileInfo;
        if (info.TYPE == kTypeVideo || info.TYPE == kTypePicture) {
            PlaybackEntry media;
            media.key = key;
            // A key that passes the script check but not isSafeKey, or an empty one, keeps an
            // empty local path, which the renderer shows as a missing file.
            if (isSafeKey(key) && !key.isEmpty())
                media.localPath = QDir(dataFolder).filePath(keyToLocal(key));
            media.loopIndex = index;
            media.itemIndex = loopEntry.itemIndex;
            // A size outside 1–65535 on either side stays empty, and panelSizeOf then does not
            // count the entry.
            if (info.WIDTH > 0 && info.HEIGHT > 0 && info.WIDTH <= 65535 && info.HEIGHT <= 65535)
                media.size = QSize(int(info.WIDTH), int(info.HEIGHT));
            if (info.TYPE == kTypeVideo) {
                media.kind = PlaybackKind::Video;
                media.length = scriptTime(loopEntry.TIME);
            } else {
                // "WAIT" takes whole milliseconds.
                media.kind = PlaybackKind::Picture;
                media.length = truncToU32(scriptTime(loopEntry.TIME) * 1000) / 1000.0;
            }
            append(std::move(media));
        }
        if (loopEntry.fillTicks > 0) {
            PlaybackEntry wait;
            wait.kind = PlaybackKind::Wait;
            wait.loopIndex = index;
            wait.itemIndex = loopEntry.itemIndex;
            // Each fill tick is 20 ms: 50 ticks make a 1.0 s wait.
            wait.length = double(quint32(loopEntry.fillTicks) * 20u) / 1000.0;
            append(std::move(wait));
        }
    }
    playback.length = start;
    playback.panelSize = panelSizeOf(playback.entries);
    return playback;
}

QSize panelSizeOf(const QList<PlaybackEntry>& entries)
{
    // Few distinct sizes in any loop: a short list of (size, count) in first-met order.
    QList<std::pair<QSize, qsizetype>> counts;
    for (const PlaybackEntry& entry : entries) {
        if (entry.kind == PlaybackKind::Wait || entry.size.isEmpty())
            continue;
        const auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& count) {
            return count.first == entry.size;
        });
        if (found == counts.end())
            counts.append({entry.size, 1});
        else
            ++found->second;
    }
    // With 1920 × 1080 twice and then 1280 × 720 twice, the panel is 1920 × 1080; when no entry
    // has a size, it is kDefaultPanelSize.
    if (counts.isEmpty())
        return kDefaultPanelSize;
    // max_element keeps the first of equal counts.
    return std::max_element(counts.cbegin(), counts.cend(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

double LoopPlayback::loopTime(double seconds) const
{
    if (isEmpty() || !std::isfinite(seconds))
        return 0.0;
    // fmod keeps the sign of `seconds`, so a negative time is brought into the loop by adding the
    // length: in a 10 s loop, -3 gives 7 and 25 gives 5.
    double folded = std::fmod(seconds, length);
    if (folded < 0.0)
        folded += length;
    // fmod of a value just below a multiple may round up to `length` itself.
    return folded < length ? folded : 0.0;
}

int LoopPlayback::entryAt(double seconds) const
{
    if (isEmpty())
        return -1;
    const double time = loopTime(seconds);
    // The last entry that starts at or before `time`.
    const auto after =
        std::upper_bound(entries.cbegin(), entries.cend(), time,
                         [](double t, const PlaybackEntry& e) { return t < e.start; });
    // With starts 0, 4 and 9, time 4 makes upper_bound stop at the entry starting at 9, so entry 1
    // is returned.
    return after == entries.cbegin() ? 0 : int(after - entries.cbegin()) - 1;
}

int LoopPlayback::firstEntryOfLoopEntry(int loopIndex) const
{
    const auto found =
        std::lower_bound(entries.cbegin(), entries.cend(), loopIndex,
                         [](const PlaybackEntry& e, int index) { return e.loopIndex < index; });
    // The first entry whose loopIndex is at least `loopIndex`: a loop entry that produced no entry
    // maps to the next one's first entry, and -1 comes only when none follows.
    return found == entries.cend() ? -1 : int(found - entries.cbegin());
}

QRect fitInto(const QSize& frame, const QSize& picture)
{
    if (frame.isEmpty() || picture.isEmpty())
        return {};
    // The smaller ratio keeps the whole picture inside: a 1000 × 1000 picture in a 1920 × 1080
    // frame scales by 1.08 to 1080 × 1080 at (420, 0).
    const double scale = std::min(double(frame.width()) / double(picture.width()),
                                  double(frame.height()) / double(picture.height()));
    const int width = std::max(1, static_cast<int>(picture.width() * scale));
    const int height = std::max(1, static_cast<int>(picture.height() * scale));
    return {(frame.width() - width) / 2, (frame.height() - height) / 2, width, height};
}

std::optional<QSize> parsePanelSize(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{1,5})\\s*[xX×*]\\s*(\\d{1,5})\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int width = match.captured(1).toInt();
    const int height = match.captured(2).toInt();
    const auto inRange = [](int side) { return side >= 16 && side <= 16384; };
    // The pattern allows up to five digits per side, separated by x, X, × or *; the range check
    // then keeps both sides within 16–16384.
    if (!inRange(width) || !inRange(height))
        return std::nullopt;
    return QSize(width, height);
}

QString panelSizeText(QSize size)
{
    return QStringLiteral("%1 × %2").arg(size.width()).arg(size.height());
}

QString playbackTimeText(double seconds)
{
    // Times are cut, not rounded, to tenths, and a time that is not finite or not positive shows
    // as zero.
    const qint64 tenths = std::isfinite(seconds) && seconds > 0.0 ? qint64(seconds * 10) : 0;
    const qint64 hours = tenths / 36000;
    const qint64 minutes = tenths / 600 % 60;
    const QString rest =
        QStringLiteral("%1.%2").arg(tenths / 10 % 60, 2, 10, QLatin1Char('0')).arg(tenths % 10);
    // 3725.5 s gives 37255 tenths and "1:02:05.5"; below an hour the minutes are unpadded, so 75.5
    // s gives "1:15.5".
    if (hours > 0)
        return QStringLiteral("%1:%2:").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')) + rest;
    return QStringLiteral("%1:").arg(minutes) + rest;
}

} // namespace clipvane
