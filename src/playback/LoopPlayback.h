#pragma once
// LoopPlayback: a generated loop as the panel's player runs its script — what is on the
// screen from which second of the loop to which. It is derived from the same entries and
// the same rules as the script writer, so the preview shows what the panel will show:
//  - a video ("AVI") plays from its first to its last frame: its measured duration;
//  - a picture ("PICT" + "WAIT") stays for its time, cut to whole milliseconds;
//  - the fill wait of an entry ("WAIT" after it) is a black screen, 20 ms per tick;
//  - an entry whose name the script cannot carry is left out, fill wait included;
//  - the loop starts again from its first entry after its last.
// Program texts before and after an entry are commands for the panel's player; they take
// no time here.
//
// The panel's shape is that of the resolution most entries have; the script asks the
// player to resize every picture to it ("RESIZE 1"), which here means scaled into the
// frame with its proportions kept, centred, black around it.

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace clipvane {

class ProjectData;

enum class PlaybackKind {
    Video,
    Picture,
    Wait, // a fill wait: black
};

struct PlaybackEntry {
    PlaybackKind kind = PlaybackKind::Wait;
    QString key;         // the media key as in the script ("Reklamy\zima.avi"); empty for waits
    QString localPath;   // the file to read; empty for waits and for keys that may not be read
    double start = 0.0;  // loop time at which it appears, in seconds
    double length = 0.0; // seconds on the screen
    int loopIndex = -1;  // the loop entry it comes from (a fill wait: the entry it follows)
    int itemIndex = -1;  // the project item, for its colour
    QSize size;          // the measured picture size; empty when unknown

    double end() const { return start + length; }
};

struct LoopPlayback {
    QList<PlaybackEntry> entries; // in play order, each starting where the one before ends
    double length = 0.0;          // seconds until the loop starts again
    QSize panelSize;              // the size of the panel's screen (see panelSizeOf)

    bool isEmpty() const { return entries.isEmpty() || !(length > 0.0); }
    // The index of the entry on the screen at loop time `seconds` (taken modulo the loop's
    // length: the loop repeats). -1 for an empty loop.
    int entryAt(double seconds) const;
    // `seconds` folded into [0, length).
    double loopTime(double seconds) const;
    // The first entry of the loop entry `loopIndex` or of a later one; -1 when there is none.
    int firstEntryOfLoopEntry(int loopIndex) const;
};

// The size a panel of unknown resolution is shown at (nothing in the loop was measured).
inline constexpr QSize kDefaultPanelSize{1280, 720};

// The play sequence of `project.loop`; media keys are resolved below `dataFolder`. Keys
// that are absolute or climb out of the data folder get no local path (they show as
// missing files, as everywhere else).
LoopPlayback playbackOf(const ProjectData& project, const QString& dataFolder);

// The resolution of most video and picture entries of `playback` (each entry counts once,
// a tie goes to the resolution met first in play order); kDefaultPanelSize when no entry
// has a measured size.
QSize panelSizeOf(const QList<PlaybackEntry>& entries);

// Where a picture of `picture` pixels goes inside a frame of `frame` pixels: scaled by
// min(W / w, H / h) — up or down — with each extent truncated, centred with integer
// division. Empty for an empty picture or frame.
QRect fitInto(const QSize& frame, const QSize& picture);

// A panel size as typed by a person: "1920x1080", "1920 × 1080", "1920 X 1080" or
// "1920*1080"; each side 16 to 16384 pixels. Nothing for any other text.
std::optional<QSize> parsePanelSize(const QString& text);
// The size as the preview shows it: "1920 × 1080".
QString panelSizeText(QSize size);

// The text of a time in the loop or in an entry: "m:ss.s" ("12:05.4"), hours added when the
// loop is longer ("1:02:05.4").
QString playbackTimeText(double seconds);

} // namespace clipvane
