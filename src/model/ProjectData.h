#pragma once
// ProjectData: the project the user composes (header and items), the times and category
// statistics derived from it, and the loop generated from it.
//
// One ProjectData lives as long as the main window. Records are plain values: an item
// copy is a whole item, a cleared record is a default-constructed one. `ITEMS` always
// equals the number of `items` after an insertion, removal or load; go through
// appendItem / removeItemAt / clearItems to keep it so.

#include "library/FileProps.h"
#include "platform/FixedText.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

class QIODevice;

namespace clipvane {

class Clock;

// One project item.
struct PrjInfoTAG {
    FixedText<260> PATH; // media key relative to the data folder
    double TIME = 0.0;   // seconds of one repetition
    quint32 REPEAT = 0;
    quint32 PRIORITY = 0;
    quint32 EXCLUSIVE = 0; // exclusive group 0..9, 0 = none
    FilePropsTAG fileInfo;
    qint32 deleteMark = 0;
    qint32 priorityCredit = 0;
    qint32 extRepeat = 0;
    qint32 slotsTaken = 0;
    double nextDue = 0.0;
    quint32 drawColour = 0;

    bool isPicture() const { return fileInfo.TYPE == kTypePicture; }
};

// One line of the category statistics.
struct PrjStatTAG {
    FixedText<60> name; // at most 59 characters, the width of KATEGORY
    double baseTime = 0.0;
    double extTime = 0.0;
};

// One entry of a generated loop.
struct PrjBuildTAG {
    FixedText<260> PATH;
    double time = 0.0; // target time while building, start time in the finished loop
    double TIME = 0.0;
    qint32 extRepeat = 0;
    qint32 repNo = 0;
    qint32 fillFlag = 0;
    qint32 fillTicks = 0; // added waiting time in ticks of 20 ms
    qint32 EXCLUSIVE = 0;
    qint32 itemIndex = 0;
    FilePropsTAG fileInfo;
};

inline const QString kUncategorised = QStringLiteral("*nezařazeno*");

// The most entries a loop may have. Far above a day of one-second clips (86,400); it
// keeps the extension by priority from running without end on an absurd requested
// length, and the builder from being asked for billions of entries.
inline constexpr qint64 kMostLoopEntries = 1000000;

// What the edits of a project accept: the item values and header fields a person types
// or steps to. Stored projects may hold other values, and keep them until edited.
inline constexpr quint32 kLeastRepeat = 1;
inline constexpr quint32 kMostRepeat = quint32(kMostLoopEntries);
inline constexpr quint32 kMostPriority = quint32(kMostLoopEntries);
// The longest requested loop whose length in seconds fits 32 bits (about 49.7 days).
inline constexpr quint32 kMostLoopMinutes = 71582;
// A picture is shown at least for the picture-time step, at most for the longest loop.
inline constexpr quint32 kLeastPictureTime = 5;
inline constexpr quint32 kMostPictureTime = kMostLoopMinutes * 60;

class ProjectData {
public:
    // Header.
    qint32 ITEMS = 0;
    quint32 TOTAL = 0; // requested loop length in minutes, 0 = none requested
    quint32 FILLMODE = 0;
    quint32 REPEAT = 0;
    quint32 BTIME = 0;
    std::array<quint32, 4> sendToPanel{0, 0, 0, 0};

    qint32 loopCount = 0;
    double baseLength = 0.0;
    double extLength = 0.0;
    QString baseText;
    QString extText;
    QString statText;
    qint32 exclusiveBroken = 0;

    QList<PrjInfoTAG> items;
    QList<PrjStatTAG> statistics;
    QList<PrjBuildTAG> buildPool;
    QList<PrjBuildTAG> loop;

    // Item list maintenance; each keeps `ITEMS` equal to the number of items.
    void appendItem(const PrjInfoTAG& item);
    void removeItemAt(qsizetype index);
    void clearItems();

    // The requested length in seconds: TOTAL * 60 as a 32-bit unsigned product.
    double requestedSeconds() const;

    // Extra repetitions by priority (sets extRepeat and priorityCredit of every item).
    // The extension stops when the loop has kMostLoopEntries entries.
    void extendByPriority();
    // The number of entries the loop will have: the sum of extRepeat.
    qint64 entryCount() const;
    // Sums, their texts, the statistics lines and their text.
    void computeStatistics();
    // The text of the times group: requested, base, added, resulting and remaining
    // length, each on the line of its label.
    QString timesText() const;

    // Builds `loop` from the items (see LoopBuilder.cpp). Without a seed the random
    // source is seeded with the current time in seconds.
    void buildLoop(std::optional<quint32> seed = std::nullopt);

    // Writes the panel script of `loop` to an open device (see ScriptWriter.cpp).
    int writeScript(QIODevice& out, const Clock& clock) const;
};

// Seconds as "<minutes> min  <seconds> s", e.g. "2 min  05.50 s". A negative time is
// written as "-" followed by the text of its absolute value.
QString formatDuration(double seconds);

} // namespace clipvane
