// clipvane-cli update: the library update pass for the configured data folder, with
// its progress as lines on stderr.

#include "cli/CliSupport.h"
#include "library/LibraryUpdate.h"
#include "library/MediaProbe.h"
#include "platform/ProgressSink.h"
#include "platform/Shell.h"

#include <QFileInfo>

namespace clipvane::cli {
namespace {

const char kUpdateUsage[] =
    "usage: clipvane-cli update\n"
    "\n"
    "Runs the library update pass in the working folder: every media file below the data\n"
    "folder whose cache record (CACHE/) is missing or out of date is measured again, and\n"
    "cache files of media files that have gone are moved to the trash. One progress line\n"
    "per file on stderr: COUNTER<tab>NAME; a summary line on stdout. A cache file that\n"
    "cannot be written is named on stderr, the pass goes on, and the exit status is 1.\n";

// One line per file: the counter and the file's name.
class StderrProgress final : public ProgressSink {
public:
    void open(const QString&) override {}
    void setLine1(const QString&) override {}
    void setLine2(const QString& text) override
    {
        ++m_count;
        printErr(QStringLiteral("%1\t%2\n").arg(m_count).arg(text));
    }
    void setRange(int) override {}
    void setPos(int) override {}
    void hideCancel() override {}
    void close() override {}

private:
    int m_count = 0;
};

} // namespace

int updateVerb(const QStringList& args)
{
    if (args.size() == 1 && isHelp(args[0])) {
        printOut(QString::fromUtf8(kUpdateUsage));
        return kExitOk;
    }
    if (!args.isEmpty()) {
        printErr(QString::fromUtf8(kUpdateUsage));
        return kExitUsage;
    }
    ConfigTAG config;
    loadConfig(config);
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
    StderrProgress progress;
    LibraryUpdateContext context;
    context.dataFolder = data;
    context.probe = &probe;
    context.shell = &shell;
    context.progress = &progress;
    const LibraryUpdateSummary summary = updateLibrary(context);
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
        QString line = QStringLiteral("Soubor mezipaměti nelze zapsat: %1").arg(failure.path);
        if (!failure.reason.isEmpty())
            line += QStringLiteral(" (%1)").arg(failure.reason);
        printErr(line + QLatin1Char('\n'));
    }
    return summary.cacheWriteFailures.isEmpty() ? kExitOk : kExitFailed;
}

} // namespace clipvane::cli
