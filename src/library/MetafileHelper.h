#pragma once
// Windows metafiles (WMF, EMF) are drawn by a helper program of their own,
// clipvane-metafile: their converters are old C code that parses untrusted bytes, so a
// crash, a hang or a runaway allocation there must cost nothing but the picture. The
// helper is started by fork + exec (posix_spawn), so nothing of this process runs in the
// child between the two.
//
// The helper's protocol: `clipvane-metafile wmf|emf [--keep-texts]`, the metafile's bytes
// on standard input; on success it writes the picture's width and height (two 32-bit
// numbers in this machine's order) and then its pixels (RGB32, rows without padding) to
// standard output and exits with 0. Anything else — another exit, a signal, a short or
// long answer, the deadline passing — means the file is not a picture that can be shown.

#include "library/MediaProbe.h"
#include "platform/Result.h"

#include <QImage>
#include <QString>
#include <QtGlobal>

#include <chrono>

namespace clipvane {

enum class MetafileKind { Wmf, Emf };

// The helper's file name; it lies beside the programs (the build folder) or in the
// package's folder of helpers.
inline constexpr char kMetafileHelperName[] = "clipvane-metafile";
// Names another helper instead of the one found beside the programs (the tests' build).
inline constexpr char kMetafileHelperVariable[] = "CLIPVANE_METAFILE_HELPER";
// Larger metafiles are not read at all.
inline constexpr qint64 kMetafileInputLimit = 64 * 1024 * 1024;
// The address space the helper may use beyond what it has when it starts converting:
// three times the largest picture allowed (the drawing, its SVG text and the parsed
// document) and room for the converter's own data.
inline constexpr qint64 kMetafileHelperMemory =
    3 * qint64(FfmpegMediaProbe::kPictureAllocationLimitMb) * 1024 * 1024 + 512 * 1024 * 1024;
inline constexpr double kMetafileDpi = 96.0;

// The same bound as for other pictures: 4 bytes a pixel.
inline bool metafileFitsPictureLimit(qint64 width, qint64 height)
{
    return width > 0 && height > 0 &&
           width * height * 4 <= qint64(FfmpegMediaProbe::kPictureAllocationLimitMb) * 1024 * 1024;
}

// The helper to start: the one the environment names, else the one beside this program,
// else the one in the installed folder of helpers. A failure says which was missing.
Result<QString> metafileHelperPath();

// Draws the metafile open at `fd` (read from its current offset) in the helper, which
// gets `deadline` to answer. `keepTexts` is false where Qt cannot lay out text (no GUI
// application): the helper then leaves texts out, as drawing them would abort it. A null
// image when the file is not a picture, the helper fails or the deadline passes.
QImage drawMetafileInHelper(const QString& helper, MetafileKind kind, int fd, bool keepTexts,
                            std::chrono::steady_clock::time_point deadline);

} // namespace clipvane
