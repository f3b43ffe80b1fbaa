// clipvane-cli update: the library update pass for the configured data folder, with
// its progress as lines on stderr. Ctrl+C stops it as the progress window's "Zrušit"
// does: the files being measured are finished, nothing is cleaned up.

#include "cli/CliSupport.h"
#include "library/FileProps.h"
#include "library/LibraryUpdate.h"
#include "library/MediaProbe.h"
#include "library/UpdateJob.h"
#include "platform/Shell.h"

#include <QFileInfo>

namespace clipvane::cli {
namespace {

const char kUpdateUsage[] =
    "usage: clipvane-cli update [--jobs N]\n"
    "\n"
    "Runs the library update pass in the working folder: every media file below the data\n"
    "folder whose cache record (CACHE/) is missing or out of date is measured again, and\n"
    "cache files of media files that have gone are moved to the trash. One progress line\n"
    "per file on stderr: COUNTER<tab>NAME; a summary line on stdout. A cache file that\n"
    "cannot be written is named on stderr, the pass goes on, and the exit status is 1.\n"
    "Ctrl+C stops the pass after the files being measured: what was measured stays in\n"
    "the cache, nothing is moved to the trash, and the exit status is 1.\n"
    "\n"
    "  --jobs N   files measured at once, 1..64 (default: one per core, at most 8)\n";

constexpr int kMaxJobs = 64;

} // namespace

int updateVerb(const QStringList& args)
{
    VerbArguments arguments(kUpdateUsage);
    const QString jobsOption = QStringLiteral("jobs");
    arguments.addValue(jobsOption,
                       QStringLiteral("--jobs needs a number from 1 to %1").arg(kMaxJobs));
    if (const std::optional<int> done = arguments.parse(args))
        return *done;
    if (!arguments.positional().isEmpty())
        return arguments.usageError();
    int jobs = 0; // one per core
    if (arguments.isSet(jobsOption)) {
        bool ok = false;
        jobs = arguments.value(jobsOption).toInt(&ok);
        if (!ok || jobs < 1 || jobs > kMaxJobs)
            return arguments.badValue(jobsOption);
    }
    ConfigTAG config;
    // Without a configuration there are no paths, which is the failure told below.
    static_cast<void>(loadCliConfig(config));
    const QString data = config.DATA;
    const QString programs = config.PROG;
    if (data.isEmpty() || programs.isEmpty() || !QFileInfo(data).isDir() ||
        !QFileInfo(programs).isDir()) {
        printErr(QStringLiteral("Cesta k datovým souborům nebo k programům neexistuje !\n"
                                "Zkontrolujte Nastavení - Cesty k datům\n"));
        return kExitFailed;
    }

    FfmpegMediaProbe probe;
    SystemShell shell;
    LibraryUpdateContext context;
    context.dataFolder = data;
    context.probe = &probe;
    context.shell = &shell;
    context.jobs = jobs;
    UpdateJob job(context);
    // One line per file: the counter and the file's name.
    int count = 0;
    QObject::connect(&job, &Job::line2Changed, [&count](const QString& text) {
        printErr(QStringLiteral("%1\t%2\n").arg(++count).arg(text));
    });
    LibraryUpdateSummary summary;
    QObject::connect(
        &job, &UpdateJob::finished,
        [&summary](const Result<LibraryUpdateSummary>& result) { summary = result.value(); });
    {
        const InterruptRequest interrupt(job.stopFlag());
        job.runHere();
    }
    if (summary.tooManyEntries > 0) {
        printErr(walkTooLargeText(summary.tooManyEntries) + QLatin1Char('\n'));
        return kExitFailed;
    }
    printOut(QStringLiteral("souborů: %1, změřených videí: %2, obrázků: %3, do koše: %4\n")
                 .arg(summary.filesSeen)
                 .arg(summary.videosMeasured)
                 .arg(summary.picturesMeasured)
                 .arg(summary.cacheFilesTrashed));
    if (summary.cacheFilesNotTrashed > 0)
        printErr(QStringLiteral("%1 souborů mezipaměti nelze přesunout do koše\n")
                     .arg(summary.cacheFilesNotTrashed));
    // A cache file that could not be written leaves its media file unrecorded or stale:
    // the pass failed for it, and the next pass measures it again.
    for (const CacheWriteFailure& failure : summary.cacheWriteFailures) {
        if (failure.refused) {
            printErr(QStringLiteral("Soubor nelze zařadit do knihovny: %1 (%2)\n")
                         .arg(printableKey(failure.key), failure.reason));
            continue;
        }
        QString line = QStringLiteral("Soubor mezipaměti nelze zapsat: %1").arg(failure.path);
        if (!failure.reason.isEmpty())
            line += QStringLiteral(" (%1)").arg(failure.reason);
        printErr(line + QLatin1Char('\n'));
    }
    if (summary.cancelled) {
        printErr(kUpdateStoppedText + QLatin1Char('\n'));
        return kExitFailed;
    }
    return summary.cacheWriteFailures.isEmpty() ? kExitOk : kExitFailed;
}

} // namespace clipvane::cli
