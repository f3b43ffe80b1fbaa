/*
 * Renders a loop as a picture at one pixel row per second and saves it as a PNG. renderLoopPicture
 * first stores each item's colour in the project. It then fills column 0 with every entry and
 * gives each item its own column further right, writing scanlines directly. saveLoopPicture
 * encodes the picture in memory and then writes the file atomically. visualizeLoop renders, checks
 * the loop's length and the picture, saves, and either opens the file or tells the user why it
 * could not.
 */
#include "report/LoopPicture.h"

#include "model/ProjectData.h"
#include "platform/AtomicFile.h"
#include "platform/CFormat.h"
#include "platform/Shell.h"
#include "platform/SystemReason.h"
#include "platform/UserPrompt.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>
#include <array>
#include <cmath>

namespace clipvane {

const char kNoLoopLengthMessage[] = "Smyčka nemá žádnou délku - obrázek smyčky nelze vytvořit.";

namespace {

// Colour references 0x00BBGGRR: blue, green, red, magenta, cyan, yellow.
constexpr std::array<quint32, 6> kHues = {0xFF0000, 0x00FF00, 0x0000FF,
                                          0xFF00FF, 0xFFFF00, 0x00FFFF};
constexpr std::array<quint32, 7> kShades = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040,
                                            0xE0E0E0, 0xA0A0A0, 0x606060};

// Pictures above this size are refused instead of exhausting the memory (a day-long loop
// of 100 items would need 1.7 GB); 128 Mi pixels hold a day of 30 items.
constexpr qint64 kMostPixels = qint64(128) * 1024 * 1024;

QRgb fromColourReference(quint32 colour)
{
    // A colour reference holds red in its lowest byte and blue in its third, so the bytes are
    // reordered for qRgb.
    return qRgb(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

// The whole part of `seconds` + 0.5 as a pixel row, kept within [0, limit].
qint64 pixelRow(double seconds, qint64 limit)
{
    // Rounds half up for non-negative times; negative times and NaN give row 0, and times at or
    // past the limit give the limit.
    const double row = std::trunc(seconds + 0.5);
    if (!(row > 0.0)) // also NaN
        return 0;
    return row >= double(limit) ? limit : qint64(row);
}

QString saveFailureText(const QString& path, const QString& reason)
{
    return QStringLiteral("Obrázek smyčky se nepodařilo uložit do souboru\r\n%1\r\n(%2)")
        .arg(QDir::toNativeSeparators(path), reason);
}

} // namespace

quint32 loopItemColour(int itemIndex)
{
    // A negative index is treated as 0.
    const auto index = static_cast<quint32>(std::max(itemIndex, 0));
    return kHues[index % kHues.size()] & kShades[(index / 7) % kShades.size()];
}

QRgb loopItemRgb(int itemIndex)
{
    return fromColourReference(loopItemColour(itemIndex));
}

quint32 loopPictureMinutes(const ProjectData& project)
{
    // A non-zero TOTAL takes precedence over the length derived from baseLength.
    if (project.TOTAL != 0)
        return project.TOTAL;
    return truncToU32((project.baseLength + 59.59) / 60);
}

QImage renderLoopPicture(ProjectData& project)
{
    // The project is changed: every item's drawColour is set, even when the picture is then
    // refused.
    for (qsizetype i = 0; i < project.items.size(); ++i)
        project.items[i].drawColour = loopItemColour(int(i));

    const qint64 height = qint64(loopPictureMinutes(project)) * 60;
    // One column for all the entries, plus one column per item.
    const qint64 width = (qint64(project.items.size()) + 1) * kLoopPictureColumn;
    // The size is checked in 64 bits before anything is allocated: a 1440-minute loop has 86400
    // rows, which limits the width to about 1553 pixels.
    if (height <= 0 || width * height > kMostPixels)
        return QImage();
    QImage picture(int(width), int(height), QImage::Format_RGB32);
    // The allocation can still fail; the null image is then returned as it is.
    if (picture.isNull())
        return picture;
    picture.fill(Qt::white);

    // Bands are filled row by row: no painter is needed, so the command-line companion
    // draws without a window system.
    const auto fillBand = [&picture](int x, int top, int bottom, QRgb colour) {
        for (int y = top; y < bottom; ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            std::fill(line + x, line + x + kLoopPictureBand, colour);
        }
    };
    // Only the first loopCount entries are drawn, and never more than the list holds.
    const qsizetype count = std::min<qsizetype>(project.loopCount, project.loop.size());
    for (qsizetype i = 0; i < count; ++i) {
        const PrjBuildTAG& entry = project.loop.at(i);
        // What falls below the picture is cut off.
        const int top = int(pixelRow(entry.time, height));
        const int bottom = int(pixelRow(entry.time + entry.TIME, height));
        // Entries shorter than the rounding gives one row for, and entries that start below the
        // picture, are skipped.
        if (bottom <= top)
            continue;
        const QRgb colour = loopItemRgb(entry.itemIndex);
        fillBand(0, top, bottom, colour);
        const qint64 column = (qint64(entry.itemIndex) + 1) * kLoopPictureColumn;
        // An entry with a negative item, or with a column past the width, shows only in column 0.
        if (entry.itemIndex >= 0 && column < width)
            fillBand(int(column), top, bottom, colour);
    }
    return picture;
}

Result<void> saveLoopPicture(const QImage& picture, const QString& path)
{
    const auto fail = [&](const QString& reason) {
        return Result<void>::failed(saveFailureText(path, reason));
    };
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        // The encoding goes to memory first, so a picture that cannot be encoded never touches the
        // file.
        if (picture.isNull() || !writer.write(picture))
            return fail(systemReasonFromText(writer.errorString()));
    }
    // The PNG bytes reach the path only through an atomic save.
    if (const Result<void> saved = saveFileAtomically(path, png); !saved)
        return fail(saved.reason());
    return {};
}

VisualizeResult visualizeLoop(ProjectData& project, UserPrompt& prompt, Shell& shell,
                              const QString& path)
{
    const QImage picture = renderLoopPicture(project);
    const quint32 minutes = loopPictureMinutes(project);
    // A loop of zero minutes is reported as having no length before the null-picture check, which
    // would otherwise catch it as a failure.
    if (minutes == 0) {
        prompt.tell(QString::fromUtf8(kNoLoopLengthMessage), QStringLiteral("Vizualizace"),
                    PromptIcon::Warning);
        return VisualizeResult::NoLength;
    }
    if (picture.isNull()) {
        prompt.tell(QStringLiteral("Obrázek smyčky by byl příliš velký (%1 minut, %2 položek).")
                        .arg(minutes)
                        .arg(project.items.size()),
                    QStringLiteral("Chyba"), PromptIcon::Error);
        return VisualizeResult::Failed;
    }
    // The absolute path is what the error message names and what the shell is asked to open.
    const QString target = QFileInfo(path).absoluteFilePath();
    if (const Result<void> saved = saveLoopPicture(picture, target); !saved) {
        prompt.tell(saved.reason(), QStringLiteral("Chyba"), PromptIcon::Error);
        return VisualizeResult::Failed;
    }
    openOrTell(shell, prompt, target);
    return VisualizeResult::Opened;
}

} // namespace clipvane
