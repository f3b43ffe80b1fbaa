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
#include <QHash>

#include <cstdio>

namespace clipvane::cli {
namespace {

const char kTimesUsage[] =
    "usage: clipvane-cli times PROGRAM\n"
    "\n"
    "Loads the program's project (either file form) with the cache records of its items\n"
    "and prints the loop times, the category statistics and the items:\n"
    "  five lines LABEL<tab>VALUE (requested, base, added, resulting, remaining length),\n"
    "  an empty line, the statistics lines, an empty line, then one line per item:\n"
    "  INDEX<tab>REPEAT<tab>EXTENDED REPEAT<tab>PRIORITY<tab>EXCLUSIVE<tab>TIME<tab>PATH\n"
    "PROGRAM is the program's folder below the programs root, levels separated by \\ or /.\n";

const char kGenerateUsage[] =
    "usage: clipvane-cli generate PROGRAM [--seed N] [--stdout]\n"
    "\n"
    "Builds the loop of the program's project and writes it as program.prg into the\n"
    "program folder (an existing script is replaced without asking).\n"
    "  --seed N   seed of the random offsets (default: the current time in seconds);\n"
    "             the same project and seed always give the same loop\n"
    "  --stdout   write the script to standard output instead of program.prg\n";

const char kVisualizeUsage[] =
    "usage: clipvane-cli visualize PROGRAM [--seed N] [--out FILE]\n"
    "\n"
    "Builds the loop of the program's project as generate does and draws it as a PNG\n"
    "picture, one pixel row per second: the first band the whole loop in play order,\n"
    "then one band per item with its repetitions, each item in its own colour.\n"
    "  --seed N     seed of the random offsets (default: the current time in seconds)\n"
    "  --out FILE   the picture's file (default: visual.png in the working folder);\n"
    "               an existing file is replaced\n";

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

const char kResaveUsage[] =
    "usage: clipvane-cli resave PROGRAM\n"
    "\n"
    "Loads the program's project in either file form and saves it in the XML form.\n";

// Reads the value of "--seed N" or "--seed=N" at args[i] (advancing i past a separate
// value). Prints the usage and returns false when it is not a whole number.
bool readSeed(const QStringList& args, qsizetype& i, const char* usage,
              std::optional<quint32>& seed)
{
    const QString& arg = args[i];
    QString value;
    if (arg.size() > 6) {
        value = arg.mid(7);
    } else if (i + 1 < args.size()) {
        value = args[++i];
    }
    bool ok = false;
    const uint parsed = value.toUInt(&ok);
    if (!ok) {
        printErr(QStringLiteral("--seed needs a whole number 0..4294967295\n") +
                 QString::fromUtf8(usage));
        return false;
    }
    seed = parsed;
    return true;
}

bool isSeedOption(const QString& arg)
{
    return arg == QLatin1String("--seed") || arg.startsWith(QLatin1String("--seed="));
}

// The arguments of a verb that builds a loop: PROGRAM, "--seed N", and the verb's own
// options, flags without a value and options with one ("--name VALUE" or "--name=VALUE").
struct LoopVerbArguments {
    QString program;
    std::optional<quint32> seed;
    QStringList flags;              // the flags given
    QHash<QString, QString> values; // option name -> value, for the options given
};

// Nothing when the verb is done already: help printed (status ok) or a usage error
// printed (status usage).
std::optional<LoopVerbArguments> parseLoopVerb(const QStringList& args, const char* usage,
                                               const QStringList& flagNames,
                                               const QStringList& valueNames, int& status)
{
    const auto usageError = [&] {
        printErr(QString::fromUtf8(usage));
        status = kExitUsage;
        return std::nullopt;
    };
    LoopVerbArguments parsed;
    bool haveProgram = false;
    bool optionsEnded = false; // after "--" every argument is the program
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (optionsEnded) {
            if (haveProgram)
                return usageError();
            parsed.program = arg;
            haveProgram = true;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (isHelp(arg)) {
            printOut(QString::fromUtf8(usage));
            status = kExitOk;
            return std::nullopt;
        }
        if (isSeedOption(arg)) {
            if (!readSeed(args, i, usage, parsed.seed)) {
                status = kExitUsage;
                return std::nullopt;
            }
            continue;
        }
        if (flagNames.contains(arg)) {
            parsed.flags.append(arg);
            continue;
        }
        const QString name = arg.section(QLatin1Char('='), 0, 0);
        if (valueNames.contains(name)) {
            QString value;
            if (arg.size() > name.size())
                value = arg.mid(name.size() + 1);
            else if (i + 1 < args.size())
                value = args[++i];
            if (value.isEmpty())
                return usageError();
            parsed.values.insert(name, value);
            continue;
        }
        if (arg.startsWith(QLatin1Char('-')) || haveProgram)
            return usageError();
        parsed.program = arg;
        haveProgram = true;
    }
    if (!haveProgram)
        return usageError();
    return parsed;
}

// Loads the program and builds its loop as the generate command does; nothing (the
// reason on stderr) when either fails.
std::optional<LoadedProgram> loadAndBuild(const LoopVerbArguments& arguments)
{
    std::optional<LoadedProgram> loaded = loadProgram(arguments.program);
    if (!loaded || !buildLoopOf(*loaded, arguments.seed))
        return std::nullopt;
    return loaded;
}

// The one PROGRAM argument of a verb without options; prints usage on error.
std::optional<QString> singleProgram(const QStringList& args, const char* usage, int& status)
{
    if (args.size() == 1 && isHelp(args[0])) {
        printOut(QString::fromUtf8(usage));
        status = kExitOk;
        return std::nullopt;
    }
    // "--" ends the options: a program whose name begins with "-" follows it.
    if (args.size() == 2 && args[0] == QLatin1String("--"))
        return args[1];
    if (args.size() != 1 || args[0].startsWith(QLatin1Char('-'))) {
        printErr(QString::fromUtf8(usage));
        status = kExitUsage;
        return std::nullopt;
    }
    return args[0];
}

} // namespace

int timesVerb(const QStringList& args)
{
    int status = kExitOk;
    const std::optional<QString> argument = singleProgram(args, kTimesUsage, status);
    if (!argument)
        return status;
    const std::optional<LoadedProgram> loaded = loadProgram(*argument);
    if (!loaded)
        return kExitFailed;
    const ProjectData& project = loaded->project;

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
    if (!project.statText.isEmpty()) {
        // Each line is "name \t time \t share": the name is shown with its control
        // characters escaped, so that it cannot break the line or drive the terminal.
        for (const QString& line : project.statText.split(QStringLiteral("\r\n"))) {
            const QString separator = QStringLiteral(" \t");
            const qsizetype share = line.lastIndexOf(separator);
            const qsizetype time = share > 0 ? line.lastIndexOf(separator, share - 1) : -1;
            out += time >= 0 ? printableKey(line.left(time)) + line.mid(time) : printableKey(line);
            out += QLatin1Char('\n');
        }
    }
    out += QLatin1Char('\n');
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
    printOut(out);
    return kExitOk;
}

int generateVerb(const QStringList& args)
{
    int status = kExitOk;
    const std::optional<LoopVerbArguments> arguments =
        parseLoopVerb(args, kGenerateUsage, {QStringLiteral("--stdout")}, {}, status);
    if (!arguments)
        return status;
    std::optional<LoadedProgram> loaded = loadAndBuild(*arguments);
    if (!loaded)
        return kExitFailed;
    const bool toStdout = arguments->flags.contains(QStringLiteral("--stdout"));

    const SystemClock clock;
    if (toStdout) {
        std::fflush(stdout);
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly)) {
            printErr(QStringLiteral("Standardní výstup nelze otevřít.\n"));
            return kExitFailed;
        }
        loaded->project.writeScript(out, clock);
        out.flush();
        return out.error() == QFileDevice::NoError ? kExitOk : kExitFailed;
    }
    QString error;
    const QString path = findFileNoCase(loaded->ref.folder, kProgramScriptName);
    if (!writeProgramScriptFile(loaded->project, path, clock, &error)) {
        printErr(error + QLatin1Char('\n'));
        return kExitFailed;
    }
    return kExitOk;
}

int visualizeVerb(const QStringList& args)
{
    int status = kExitOk;
    const std::optional<LoopVerbArguments> arguments =
        parseLoopVerb(args, kVisualizeUsage, {}, {QStringLiteral("--out")}, status);
    if (!arguments)
        return status;
    const QString out = arguments->values.value(QStringLiteral("--out"), kVisualFileName);
    std::optional<LoadedProgram> loaded = loadAndBuild(*arguments);
    if (!loaded)
        return kExitFailed;
    const QImage picture = renderLoopPicture(loaded->project);
    if (loopPictureMinutes(loaded->project) == 0) {
        printErr(QString::fromUtf8(kNoLoopLengthMessage) + QLatin1Char('\n'));
        return kExitFailed;
    }
    if (picture.isNull()) {
        printErr(QStringLiteral("Obrázek smyčky by byl příliš velký.\n"));
        return kExitFailed;
    }
    QString error;
    if (!saveLoopPicture(picture, out, &error)) {
        printErr(error + QLatin1Char('\n'));
        return kExitFailed;
    }
    return kExitOk;
}

int reportVerb(const QStringList& args)
{
    int status = kExitOk;
    const std::optional<LoopVerbArguments> arguments =
        parseLoopVerb(args, kReportUsage, {},
                      {QStringLiteral("--csv"), QStringLiteral("--pdf"),
                       QStringLiteral("--category"), QStringLiteral("--png")},
                      status);
    if (!arguments)
        return status;
    const auto option = [&](const char* name) -> std::optional<QString> {
        const QString key = QString::fromLatin1(name);
        if (!arguments->values.contains(key))
            return std::nullopt;
        return arguments->values.value(key);
    };
    const std::optional<QString> csv = option("--csv");
    const std::optional<QString> pdf = option("--pdf");
    const std::optional<QString> png = option("--png");
    StatementScope scope;
    scope.category = option("--category");
    if (scope.category && !pdf && !png) {
        printErr(QString::fromUtf8(kReportUsage));
        return kExitUsage;
    }
    std::optional<LoadedProgram> loaded = loadAndBuild(*arguments);
    if (!loaded)
        return kExitFailed;
    QString error;
    const std::optional<LoopReport> report = computeLoopReport(loaded->project, &error);
    if (!report) {
        printErr(error + QLatin1Char('\n'));
        return kExitFailed;
    }
    if (scope.category && !reportHasCategory(*report, *scope.category)) {
        printErr(unknownCategoryMessage(*scope.category) + QLatin1Char('\n'));
        return kExitFailed;
    }
    // The files first: when one cannot be written the verb fails before printing anything.
    if (csv && !saveLoopReportCsv(*report, *csv, &error)) {
        printErr(error + QLatin1Char('\n'));
        return kExitFailed;
    }
    if (pdf) {
        StatementHeader header{loaded->ref.name, QString(), QDateTime::currentDateTime()};
        ProgramXmlTAG description;
        readProgramDescription(loaded->ref.config.PROG.str(), loaded->ref.name, description);
        header.description = description.DESC.str();
        if (!saveLoopStatementPdf(*report, header, scope, *pdf, &error)) {
            printErr(error + QLatin1Char('\n'));
            return kExitFailed;
        }
    }
    if (png && !saveLoopReportPicture(*report, scope, *png, &error)) {
        printErr(error + QLatin1Char('\n'));
        return kExitFailed;
    }
    printOut(loopReportText(*report));
    return kExitOk;
}

int resaveVerb(const QStringList& args)
{
    int status = kExitOk;
    const std::optional<QString> argument = singleProgram(args, kResaveUsage, status);
    if (!argument)
        return status;
    const std::optional<LoadedProgram> loaded = loadProgram(*argument);
    if (!loaded)
        return kExitFailed;
    QString reason;
    if (writeProjectFile(loaded->project, loaded->ref.folder, QString(), &reason) != 0) {
        printErr(projectSaveFailedText(projectFilePath(loaded->ref.folder), reason) +
                 QLatin1Char('\n'));
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace clipvane::cli
