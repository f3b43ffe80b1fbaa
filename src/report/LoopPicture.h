#pragma once
// The picture of a generated loop ("Vizualizace"): one pixel row per second of the loop,
// column 0 the whole loop in play order and column i + 1 the repetitions of item i, each
// entry a band of its item's colour. The picture is saved as "visual.png" in the working
// folder and opened with the desktop's viewer.

#include "platform/Result.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QtGlobal>

namespace clipvane {

class ProjectData;
class Shell;
class UserPrompt;

// The picture's file, relative to the working folder.
inline const QString kVisualFileName = QStringLiteral("visual.png");

// Each item's column is this many pixels wide, and the bands in it this many.
inline constexpr int kLoopPictureColumn = 50;
inline constexpr int kLoopPictureBand = 45;

// The colour of item `itemIndex` as a colour reference 0x00BBGGRR: one of six hues AND
// one of seven shades. The hue cycles with every item, the shade with every seventh; from
// item 49 on the shades start again from the first, so every index has a colour (items
// 0 and 49 look alike, as items 0 and 6 already do).
quint32 loopItemColour(int itemIndex);
// The same colour as the pixel value of a picture.
QRgb loopItemRgb(int itemIndex);

// The loop's length in whole minutes: TOTAL, or when no length was requested the base
// length rounded up to minutes (as the loop builder rounds it).
quint32 loopPictureMinutes(const ProjectData& project);

// Draws the loop. Gives every item its `drawColour`. A null picture when the loop has no
// length (0 minutes) or the picture would be too large to hold in memory.
QImage renderLoopPicture(ProjectData& project);

// Writes `picture` as PNG to `path` atomically: a picture that cannot be written
// completely leaves any old file as it was. The failure's reason is the user's message.
[[nodiscard]] Result<void> saveLoopPicture(const QImage& picture, const QString& path);

enum class VisualizeResult {
    Opened,   // the picture was saved and the viewer asked to open it
    NoLength, // the loop has no length: nothing drawn, the user was told
    Failed,   // the picture could not be made or saved: the user was told, nothing opened
};

// The dialog's "Vizualizace" command: draws the loop, saves it as `path` and asks the
// shell to open it. Every failure is told to the user; a file left from an earlier
// picture is never opened in place of this one.
VisualizeResult visualizeLoop(ProjectData& project, UserPrompt& prompt, Shell& shell,
                              const QString& path = kVisualFileName);

// The message shown for a loop without length.
extern const char kNoLoopLengthMessage[];

} // namespace clipvane
