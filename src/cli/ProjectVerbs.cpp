// clipvane-cli verbs on one program: `times`, `generate`, `visualize`, `report` and
// `resave`.

#include "cli/CliSupport.h"
#include "model/GenerateCommand.h"
#include "model/ProgramScript.h"
#include "model/ProjectData.h"
#include "model/ProjectFile.h"
#include "platform/CFormat.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "report/LoopPicture.h"
#include "report/LoopReport.h"
#include "report/LoopReportText.h"
#include "report/LoopStatement.h"
#include "store/ProgramStore.h"

#include <QDateTime>
#include <QFile>

#include <cstdio>

namespace clipvane::cli {
namespace {

// Help text for times. The single PROGRAM argument is checked by parseSingleProgram.
const char kTimesUsage[] =
    "usage: clipvane-cli times PROGRAM\n"
    "\n"
    "Loads the program's project (either file form) with the cache records of its items\n"
    "and prints the loop times, the category statistics and the items:\n"
    "  five lines LABEL<tab>VALUE (requested, base, added, resulting, remaining length),\n"
    "  an empty line, the statistics lines, an empty line, then one line per item:\n"
    "  INDEX<tab>REPEAT<tab>EXTENDED REPEAT<tab>PRIORITY<tab>EXCLUSIVE<tab>TIME<tab>PATH\n"
    "PROGRAM is the program's folder below the programs root, levels separated by \\ or /.\n";

// Help text for generate. Its --stdout flag is registered by generateVerb before parsing.
const char kGenerateUsage[] =
    "usage: clipvane-cli generate PROGRAM [--seed N] [--stdout]\n"
    "\n"
    "Builds the loop of the program's project and writes it as program.prg into the\n"
    "program folder (an existing script is replaced without asking).\n"
    "  --seed N   seed of the random offsets (default: the current time in seconds);\n"
    "             the same project and seed always give the same loop\n"
    "  --stdout   write the script to standard output instead of program.prg\n";

// Help text for visualize. Its --out option defaults to kVisualFileName.
const char kVisualizeUsage[] =
    "usage: clipvane-cli visualize PROGRAM [--seed N] [--out FILE]\n"
    "\n"
    "Builds the loop of the program's project as generate does and draws it as a PNG\n"
    "picture, one pixel row per second: the first band the whole loop in play order,\n"
    "then one band per item with its repetitions, each item in its own colour.\n"
    "  --seed N     seed of the random offsets (default: the current time in seconds)\n"
    "  --out FILE   the picture's file (default: visual.png in the working folder);\n"
    "               an existing file is replaced\n";

// Help text for report. The --category rule stated here is enforced in reportVerb before anything
// is loaded.
const char kReportUsage[] =
    "usage: clipvane-cli report PROGRAM [--seed N] [--csv FILE] [--pdf FILE]\n"
    "                           [--category NAME] [--png FILE]\n"
    "\n"
    "Builds the loop of the program's project as generate does (nothing is written) and\n"
    "prints what it gives each item, category and exclusive group. The loop repeats, so\n"
    "gaps and neighbours wrap around from its end to its start.\n"
    "  LOOP<tab>DURATION [s]<tab>ENTRIES\n"
    "  an empty line, then one line per item in item order:\n"
    "  INDEX<tab>PATH<tab>PLAYS<tab>SHARE [%]<tab>PER HOUR<tab>PER DAY<tab>MIN GAP<tab>\n"
    "    MAX GAP<tab>IDEAL GAP (gaps in seconds, start to start; - without plays)\n"
    "  an empty line, then one line per category in Czech order:\n"
    "  CATEGORY<tab>PLAYS<tab>SHARE [%]\n"
    "  an empty line, then one line per exclusive group that has entries:\n"
    "  GROUP<tab>ENTRIES<tab>NEIGHBOURING PAIRS<tab>FEASIBLE (1 or 0)\n"
    "  --seed N         seed of the random offsets (default: the current time in seconds)\n"
    "  --csv FILE       also write the item table as CSV for a spreadsheet (semicolons,\n"
    "                   decimal commas, UTF-8 with a byte order mark)\n"
    "  --pdf FILE       also write the statement: an A4 PDF in Czech with the timeline,\n"
    "                   the share bars and the item, category and group tables\n"
    "  --category NAME  the statement and the picture show only the items of this\n"
    "                   category (\"*nezařazeno*\" for items without one); shares stay\n"
    "                   shares of the whole loop. Needs --pdf or --png\n"
    "  --png FILE       also draw the timeline and the share bars as a PNG picture\n"
    "Files given are written before anything is printed; an existing file is replaced\n"
    "only when the new one was written whole.\n";

// Help text for resave, which has no options besides PROGRAM.
const char kResaveUsage[] =
    "usage: clipvane-cli resave PROGRAM\n"
    "\n"
    "Loads the program's project in either file form and saves it in the XML form.\n";

// Loads the program and builds its loop as the generate command does; nothing (the
// reason on stderr) when either fails.
std::optional<LoadedProgram> loadAndBuild(const LoopArguments& loop)
{
    Result<LoadedProgram> loaded = loadProgram(loop.program);
    if (!loaded) {
        reportFailure(loaded.reason());
        return std::nullopt;
    }
    if (!buildLoopOf(*loaded, loop.seed))
        return std::nullopt;
    // Moves the loaded program out of the Result, so the caller owns it and can change its
    // project.
    return std::move(*loaded);
}

// The one PROGRAM argument of a verb without options. Nothing when the verb goes on with
// `program`; otherwise its exit status, help or usage error printed.
std::optional<int> parseSingleProgram(const QStringList& args, const char* usage, QString& program)
{
    VerbArguments arguments(usage);
    if (const std::optional<int> done = arguments.parse(args))
        return done;
    const QStringList positional = arguments.positional();
    // Exactly one positional argument is accepted; none or two or more print the usage error.
    if (positional.size() != 1)
        return arguments.usageError();
    program = positional.first();
    return std::nullopt;
}

} // namespace

int timesVerb(const QStringList& args)
{
    QString program;
    if (const std::optional<int> done = parseSingleProgram(args, kTimesUsage, program))
        return *done;
    const Result<LoadedProgram> loaded = loadProgram(program);
    if (!loaded)
        return reportFailure(loaded.reason());
    const ProjectData& project = loaded->project;

    // The five rows follow from three values. With requested 3600, base 3000 and resulting 3450,
    // the added length is 450 and the remaining time is 150; the remaining time goes negative when
    // the resulting length exceeds the request.
    const double requested = project.requestedSeconds();
    const QList<std::pair<const char*, double>> times = {
        {"Požadovaná délka smyčky", requested},
        {"Základní délka smyčky", project.baseLength},
        {"Doplněná délka smyčky", project.extLength - project.baseLength},
        {"Výsledná délka smyčky", project.extLength},
        {"Zbytkový čas", requested - project.extLength},
    };
    QString out;
    for (const auto& [label, seconds] : times)
        out += QString::fromUtf8(label) + QLatin1Char('\t') + formatDuration(seconds) +
               QLatin1Char('\n');
    out += QLatin1Char('\n');
    // The statistics text uses CRLF line ends. Each piece is printed on its own line, and without
    // text only the two empty separator lines appear.
    if (!project.statText.isEmpty()) {
        // Each line is "name \t time \t share": the name is shown with its control
        // characters escaped, so that it cannot break the line or drive the terminal.
        for (const QString& line : project.statText.split(QStringLiteral("\r\n"))) {
            const QString separator = QStringLiteral(" \t");
            // The separator is searched from the right, so the name before the time may itself
            // contain " \t". For "Hudba \t 00:10 \t 25%" the last separator marks the share, the
            // one before it marks the time, and only "Hudba" is escaped.
            const qsizetype share = line.lastIndexOf(separator);
            // With one separator or none, `time` stays -1 and the whole line is escaped.
            const qsizetype time = share > 0 ? line.lastIndexOf(separator, share - 1) : -1;
            out += time >= 0 ? printableKey(line.left(time)) + line.mid(time) : printableKey(line);
            out += QLatin1Char('\n');
        }
    }
    out += QLatin1Char('\n');
    // Lines follow the project's item order, with the item's position in the list as INDEX and
    // TIME printed with two decimals.
    for (qsizetype i = 0; i < project.items.size(); ++i) {
        const PrjInfoTAG& item = project.items[i];
        out += QStringLiteral("%1\t%2\t%3\t%4\t%5\t")
                   .arg(i)
                   .arg(item.REPEAT)
                   .arg(item.extRepeat)
                   .arg(item.PRIORITY)
                   .arg(item.EXCLUSIVE) +
               formatFixed(item.TIME, 0, 2) + QLatin1Char('\t') + printableKey(item.PATH) +
               QLatin1Char('\n');
    }
    // The whole text is built first and printed in one call.
    printOut(out);
    return kExitOk;
}

int generateVerb(const QStringList& args)
{
    VerbArguments arguments(kGenerateUsage);
    // The flag must be registered before parseLoopArguments runs, or --stdout would be rejected as
    // unknown.
    arguments.addFlag(QStringLiteral("stdout"));
    LoopArguments loop;
    if (const std::optional<int> done = parseLoopArguments(arguments, args, loop))
        return *done;
    std::optional<LoadedProgram> loaded = loadAndBuild(loop);
    if (!loaded)
        return kExitFailed;
    const bool toStdout = arguments.isSet(QStringLiteral("stdout"));

    const SystemClock clock;
    if (toStdout) {
        // Pending C stdio output is flushed before stdout is wrapped in a QFile, so earlier text
        // cannot land after the script's bytes.
        std::fflush(stdout);
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly)) {
            printErr(QStringLiteral("Standardní výstup nelze otevřít.\n"));
            return kExitFailed;
        }
        loaded->project.writeScript(out, clock);
        out.flush();
        // The result comes from the QFile's error state after its own flush, so a failed write to
        // a closed pipe gives the failure status.
        return out.error() == QFileDevice::NoError ? kExitOk : kExitFailed;
    }
    // The script's path is taken from findFileNoCase on the program folder and kProgramScriptName
    // before writing.
    const QString path = findFileNoCase(loaded->ref.folder, kProgramScriptName);
    if (const Result<void> written = writeProgramScriptFile(loaded->project, path, clock);
        !written) {
        printErr(written.reason() + QLatin1Char('\n'));
        return kExitFailed;
    }
    return kExitOk;
}

int visualizeVerb(const QStringList& args)
{
    VerbArguments arguments(kVisualizeUsage);
    arguments.addValue(QStringLiteral("out"));
    LoopArguments loop;
    if (const std::optional<int> done = parseLoopArguments(arguments, args, loop))
        return *done;
    const QString out = arguments.optionalValue(QStringLiteral("out")).value_or(kVisualFileName);
    std::optional<LoadedProgram> loaded = loadAndBuild(loop);
    if (!loaded)
        return kExitFailed;
    // The zero-length check comes first, so a loop without length gets its own message even when
    // the picture is also null.
    const QImage picture = renderLoopPicture(loaded->project);
    if (loopPictureMinutes(loaded->project) == 0) {
        printErr(QString::fromUtf8(kNoLoopLengthMessage) + QLatin1Char('\n'));
        return kExitFailed;
    }
    if (picture.isNull()) {
        printErr(QStringLiteral("Obrázek smyčky by byl příliš velký.\n"));
        return kExitFailed;
    }
    if (const Result<void> saved = saveLoopPicture(picture, out); !saved) {
        printErr(saved.reason() + QLatin1Char('\n'));
        return kExitFailed;
    }
    return kExitOk;
}

int reportVerb(const QStringList& args)
{
    VerbArguments arguments(kReportUsage);
    // All four options take a value; none of them is required.
    for (const char* name : {"csv", "pdf", "category", "png"})
        arguments.addValue(QString::fromLatin1(name));
    LoopArguments loop;
    if (const std::optional<int> done = parseLoopArguments(arguments, args, loop))
        return *done;
    const std::optional<QString> csv = arguments.optionalValue(QStringLiteral("csv"));
    const std::optional<QString> pdf = arguments.optionalValue(QStringLiteral("pdf"));
    const std::optional<QString> png = arguments.optionalValue(QStringLiteral("png"));
    StatementScope scope;
    scope.category = arguments.optionalValue(QStringLiteral("category"));
    // --csv alone does not make --category valid, because only the statement and the picture use
    // the scope.
    if (scope.category && !pdf && !png)
        return arguments.usageError();
    std::optional<LoadedProgram> loaded = loadAndBuild(loop);
    if (!loaded)
        return kExitFailed;
    const Result<LoopReport> report = makeLoopReport(loaded->project);
    if (!report) {
        printErr(report.reason() + QLatin1Char('\n'));
        return kExitFailed;
    }
    // An unknown category is refused before any file is written.
    if (scope.category && !reportHasCategory(*report, *scope.category)) {
        printErr(unknownCategoryMessage(*scope.category) + QLatin1Char('\n'));
        return kExitFailed;
    }
    // The files first: when one cannot be written the verb fails before printing anything.
    if (csv) {
        // Files are written in the order CSV, PDF, PNG. A later failure leaves the earlier files
        // already written.
        if (const Result<void> saved = saveLoopReportCsv(*report, *csv); !saved) {
            printErr(saved.reason() + QLatin1Char('\n'));
            return kExitFailed;
        }
    }
    if (pdf) {
        // The header starts with an empty description, which is then taken from the program's
        // description file when the statement is written.
        StatementHeader header{loaded->ref.name, QString(), QDateTime::currentDateTime()};
        ProgramXmlTAG description;
        readProgramDescription(loaded->ref.config.PROG.str(), loaded->ref.name, description);
        header.description = description.DESC.str();
        if (const Result<void> saved = saveLoopStatementPdf(*report, header, scope, *pdf); !saved) {
            printErr(saved.reason() + QLatin1Char('\n'));
            return kExitFailed;
        }
    }
    if (png) {
        if (const Result<void> saved = saveLoopReportPicture(*report, scope, *png); !saved) {
            printErr(saved.reason() + QLatin1Char('\n'));
            return kExitFailed;
        }
    }
    // The text goes to stdout only after every requested file was saved.
    printOut(loopReportText(*report));
    return kExitOk;
}

int resaveVerb(const QStringList& args)
{
    QString program;
    if (const std::optional<int> done = parseSingleProgram(args, kResaveUsage, program))
        return *done;
    // loadProgram accepts either file form, so resave converts an older project by loading it and
    // saving it again.
    const Result<LoadedProgram> loaded = loadProgram(program);
    if (!loaded)
        return reportFailure(loaded.reason());
    if (const Result<void> written = writeProjectXml(loaded->project, loaded->ref.folder);
        !written) {
        // The failure message names the project file's path in the folder together with the
        // writer's reason.
        printErr(projectSaveFailedText(projectFilePath(loaded->ref.folder), written.reason()) +
                 QLatin1Char('\n'));
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace clipvane::cli
