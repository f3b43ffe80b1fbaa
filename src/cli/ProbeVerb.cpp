// `clipvane-cli probe FILE...`: measures media files the way the library update pass
// does and prints one tab-separated line per file. Nothing is written: no cache record,
// no thumbnail.

#include "cli/CliSupport.h"
#include "library/FileProps.h"
#include "library/MediaProbe.h"
#include "platform/CFormat.h"

#include <QString>
#include <QStringList>

#include <cstdio>

namespace clipvane::cli {

namespace {

const char kProbeUsage[] =
    "usage: clipvane-cli probe FILE...\n"
    "\n"
    "Measures each media file and prints one line per file, fields separated by tabs:\n"
    "  FILE  KIND  VALID  WIDTHxHEIGHT  TIME  FPS  IS_AUDIO\n"
    "KIND is video, picture or other (by the file's extension); VALID is 1 when the file\n"
    "could be measured; TIME (seconds) and FPS have two decimals and are 0.00 for\n"
    "pictures; IS_AUDIO is 1 when a video has a sound track. A file that cannot be\n"
    "measured is still listed, with VALID 0. No cache record or thumbnail is written.\n"
    "\n"
    "options:\n"
    "  -h, --help  show this help\n"
    "  --          end of options (for a file whose name begins with '-')\n";

QString probeLine(MediaProbe& probe, const QString& file)
{
    const char* kind = "other";
    bool valid = false;
    ProbeResult measured;
    switch (mediaKindOf(file)) {
    case MediaKind::Video:
        kind = "video";
        valid = probe.probeVideo(file, QString(), measured) == 0;
        break;
    case MediaKind::Picture: {
        kind = "picture";
        const DecodedPicture picture = probe.decodePicture(file);
        valid = picture.success;
        if (valid) {
            measured.width = picture.width;
            measured.height = picture.height;
        }
        break;
    }
    case MediaKind::None:
        break;
    }
    return printableKey(file) + QLatin1Char('\t') + QLatin1String(kind) + QLatin1Char('\t') +
           QStringLiteral("%1\t%2x%3\t")
               .arg(valid ? 1 : 0)
               .arg(measured.width)
               .arg(measured.height) +
           formatFixed(measured.duration, 0, 2) + QLatin1Char('\t') +
           formatFixed(measured.fps, 0, 2) + QLatin1Char('\t') + QString::number(measured.hasAudio);
}

} // namespace

int probeVerb(const QStringList& args)
{
    VerbArguments arguments(kProbeUsage);
    if (const std::optional<int> done = arguments.parse(args))
        return *done;
    // "-" alone is a file's name, as it always was.
    const QStringList files = arguments.positional();
    if (files.isEmpty())
        return arguments.usageError(QStringLiteral("clipvane-cli probe: no file given"));

    FfmpegMediaProbe probe;
    for (const QString& file : files) {
        printOut(probeLine(probe, file) + QLatin1Char('\n'));
        // Flush per file, so a script reading the output sees each result as it comes.
        std::fflush(stdout);
    }
    return kExitOk;
}

} // namespace clipvane::cli
