// clipvane-cli preview: the frame the panel shows at a time of a program's loop, as a PNG.
// A frame of a missing file carries the file's name: like the report's pictures it needs
// the companion's GUI application (off screen).

#include "cli/CliSupport.h"
#include "library/MediaProbe.h"
#include "model/ProjectData.h"
#include "platform/AtomicFile.h"
#include "playback/LoopFrames.h"
#include "playback/LoopPlayback.h"

#include <QImageWriter>

#include <cmath>

namespace clipvane::cli {
namespace {

// The help text VerbArguments prints for help and usage errors; PROGRAM and --seed are read by
// parseLoopArguments into the loop part of PreviewArguments.
const char kPreviewUsage[] =
    "usage: clipvane-cli preview PROGRAM --at SECONDS --out FILE.png [--seed N]\n"
    "\n"
    "Builds the loop of the program's project as generate does (nothing is written to the\n"
    "program) and draws the frame the panel shows SECONDS into the loop, at the panel's\n"
    "size (the resolution most entries have): videos from their first to their last frame,\n"
    "pictures for their time, fill waits black, each scaled into the panel with its\n"
    "proportions kept. A file that is missing shows black with its name. The loop repeats:\n"
    "a time past its end counts from its start again.\n"
    "Prints one line: LOOP ENTRY<tab>SECONDS INTO IT<tab>PATH (the entry's number in the\n"
    "loop from 0, - for a fill wait's path).\n"
    "  --at SECONDS  the time in the loop, in seconds (a fraction allowed: 12.5)\n"
    "  --out FILE    the PNG to write; an existing file is replaced\n"
    "  --seed N      seed of the random offsets (default: the current time in seconds)\n";

// Holds what the verb needs after parsing. `loop` is filled by parseLoopArguments, and `at` and
// `out` are set only once both options have been checked.
struct PreviewArguments {
    LoopArguments loop;
    double at = 0.0;
    QString out;
};

// Nothing when the verb goes on with `parsed`; otherwise its exit status, help or usage
// error printed.
std::optional<int> parseArguments(const QStringList& args, PreviewArguments& parsed)
{
    VerbArguments arguments(kPreviewUsage);
    const QString at = QStringLiteral("at");
    const QString out = QStringLiteral("out");
    // The message given here is the one badValue prints when --at is present but cannot be used.
    arguments.addValue(at, QStringLiteral("--at needs a time in seconds, 0 or more"));
    arguments.addValue(out);
    if (const std::optional<int> done = parseLoopArguments(arguments, args, parsed.loop))
        return done;
    // Both options are required. A missing one prints the generic usage error rather than a
    // message of its own.
    if (!arguments.isSet(at) || !arguments.isSet(out))
        return arguments.usageError();
    parsed.out = arguments.value(out);
    bool ok = false;
    parsed.at = arguments.value(at).toDouble(&ok);
    if (!ok || !std::isfinite(parsed.at) || parsed.at < 0.0)
        return arguments.badValue(at);
    return std::nullopt;
}

} // namespace

int previewVerb(const QStringList& args)
{
    PreviewArguments arguments;
    if (const std::optional<int> done = parseArguments(args, arguments))
        return *done;
    Result<LoadedProgram> loaded = loadProgram(arguments.loop.program);
    if (!loaded)
        return reportFailure(loaded.reason());
    // A failed build returns without printing here.
    if (!buildLoopOf(*loaded, arguments.loop.seed))
        return kExitFailed;
    const ProgramRef& ref = loaded->ref;
    const ProjectData& project = loaded->project;

    // An empty playback would have no time to map --at onto, so the verb stops before drawing.
    const LoopPlayback playback = playbackOf(project, ref.config.DATA);
    if (playback.isEmpty()) {
        printErr(QStringLiteral("Smyčka programu \"%1\" nemá žádnou délku.\n").arg(ref.name));
        return kExitFailed;
    }
    FfmpegMediaProbe probe;
    LoopFrameRenderer renderer(playback, probe);
    // The frame also carries the index of the playback entry it came from, which is used for the
    // printed line below.
    const LoopFrame frame = renderer.frameAt(arguments.at, playback.panelSize);

    // Writes through AtomicFile and commits only after the whole PNG was written. A failed image
    // write cancels the file and reports the writer's error; a failed open or commit reports the
    // file's error.
    AtomicFile file(arguments.out);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        QImageWriter writer(&file, "png");
        written = writer.write(frame.image);
        if (!written) {
            file.cancelWriting();
            printErr(QStringLiteral("Soubor %1 nelze zapsat (%2)\n")
                         .arg(arguments.out, writer.errorString()));
            return kExitFailed;
        }
        written = file.commit();
    }
    if (!written) {
        printErr(
            QStringLiteral("Soubor %1 nelze zapsat (%2)\n").arg(arguments.out, file.errorString()));
        return kExitFailed;
    }

    // loopTime folds --at into the loop. For a 100 s loop, --at 250 gives 50, and an entry
    // starting at 40 gives the offset 10.000.
    const PlaybackEntry& entry = playback.entries.at(frame.entry);
    const double offset = playback.loopTime(arguments.at) - entry.start;
    // A fill wait has no file, so "-" replaces its path. Other paths go through printableKey so
    // the line stays one line.
    printOut(QStringLiteral("%1\t%2\t%3\n")
                 .arg(entry.loopIndex)
                 .arg(QString::number(offset, 'f', 3), entry.kind == PlaybackKind::Wait
                                                           ? QStringLiteral("-")
                                                           : printableKey(entry.key)));
    return kExitOk;
}

} // namespace clipvane::cli
