// clipvane-cli verbs on one program: `times`, `generate`, `visualize`, `report` and
// `resave`.

#include "cli/CliSupport.h"
#include "model/GenerateCommand.h"
#include "model/LoopPicture.h"
#include "model/LoopReport.h"
#include "model/LoopReportText.h"
#include "model/ProgramScript.h"
#include "model/ProjectData.h"
#include "model/ProjectFile.h"
#include "platform/CFormat.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"

#include <QFile>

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
    "usage: clipvane-cli report PROGRAM [--seed N] [--csv FILE]\n"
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
    "  --seed N     seed of the random offsets (default: the current time in seconds)\n"
    "  --csv FILE   also write the item table as CSV for a spreadsheet (semicolons,\n"
    "               decimal commas, UTF-8 with a byte order mark); an existing file is\n"
    "               replaced\n";

const char kResaveUsage[] =
    "usage: clipvane-cli resave PROGRAM\n"
    "\n"
    "Loads the program's project in either file form and saves it in the XML form.\n";

struct LoadedProgram {
    ProgramRef ref;
    ProjectData project;
};

// Resolves and loads a program's project; prints the reason and returns nothing when
// either fails.
std::optional<LoadedProgram> loadProgram(const QString& argument)
{
    std::optional<ProgramRef> ref = resolveProgram(argument);
    if (!ref)
        return std::nullopt;
    LoadedProgram loaded{*ref, ProjectData()};
    if (loadProjectAnyForm(loaded.project, ref->folder) != 0) {
        printErr(QStringLiteral("Projekt programu \"%1\" nelze otevřít (%2)\n")
                     .arg(ref->name, findFileNoCase(ref->folder, kProjectFileName)));
        return std::nullopt;
    }
    loaded.project.extendByPriority();
    loaded.project.computeStatistics();
    return loaded;
}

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

// Builds the loop as the generate command does; prints the reason and returns false when
// it is not built.
bool buildLoopOf(LoadedProgram& loaded, std::optional<quint32> seed)
{
    CliPrompt prompt;
    switch (generateLoop(loaded.project, loaded.ref.name, prompt, seed)) {
    case GenerateOutcome::NothingToDo:
        printErr(QStringLiteral("Projekt \"%1\" nemá žádné položky.\n").arg(loaded.ref.name));
        return false;
    case GenerateOutcome::SaveAsFirst:
    case GenerateOutcome::LengthRefused:
    case GenerateOutcome::TooManyEntries:
        return false; // the reason is already on stderr
    case GenerateOutcome::ShowLoop:
        break;
    }
    return true;
}

// The one PROGRAM argument of a verb without options; prints usage on error.
std::optional<QString> singleProgram(const QStringList& args, const char* usage, int& status)
{
    if (args.size() == 1 && isHelp(args[0])) {
        printOut(QString::fromUtf8(usage));
        status = kExitOk;
        return std::nullopt;
    }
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
        QString statistics = project.statText;
        statistics.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        out += statistics + QLatin1Char('\n');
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
               formatFixed(item.TIME, 0, 2) + QLatin1Char('\t') + item.PATH.str() +
               QLatin1Char('\n');
    }
    printOut(out);
    return kExitOk;
}

int generateVerb(const QStringList& args)
{
    std::optional<QString> argument;
    std::optional<quint32> seed;
    bool toStdout = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (isHelp(arg)) {
            printOut(QString::fromUtf8(kGenerateUsage));
            return kExitOk;
        }
        if (arg == QLatin1String("--stdout")) {
            toStdout = true;
        } else if (isSeedOption(arg)) {
            if (!readSeed(args, i, kGenerateUsage, seed))
                return kExitUsage;
        } else if (!arg.startsWith(QLatin1Char('-')) && !argument) {
            argument = arg;
        } else {
            printErr(QString::fromUtf8(kGenerateUsage));
            return kExitUsage;
        }
    }
    if (!argument) {
        printErr(QString::fromUtf8(kGenerateUsage));
        return kExitUsage;
    }

    std::optional<LoadedProgram> loaded = loadProgram(*argument);
    if (!loaded)
        return kExitFailed;
    if (!buildLoopOf(*loaded, seed))
        return kExitFailed;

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
    std::optional<QString> argument;
    std::optional<quint32> seed;
    QString out = kVisualFileName;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (isHelp(arg)) {
            printOut(QString::fromUtf8(kVisualizeUsage));
            return kExitOk;
        }
        if (isSeedOption(arg)) {
            if (!readSeed(args, i, kVisualizeUsage, seed))
                return kExitUsage;
        } else if (arg == QLatin1String("--out") && i + 1 < args.size()) {
            out = args[++i];
        } else if (arg.startsWith(QLatin1String("--out=")) && arg.size() > 6) {
            out = arg.mid(6);
        } else if (!arg.startsWith(QLatin1Char('-')) && !argument) {
            argument = arg;
        } else {
            printErr(QString::fromUtf8(kVisualizeUsage));
            return kExitUsage;
        }
    }
    if (!argument || out.isEmpty()) {
        printErr(QString::fromUtf8(kVisualizeUsage));
        return kExitUsage;
    }

    std::optional<LoadedProgram> loaded = loadProgram(*argument);
    if (!loaded)
        return kExitFailed;
    if (!buildLoopOf(*loaded, seed))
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
    std::optional<QString> argument;
    std::optional<quint32> seed;
    std::optional<QString> csv;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (isHelp(arg)) {
            printOut(QString::fromUtf8(kReportUsage));
            return kExitOk;
        }
        if (isSeedOption(arg)) {
            if (!readSeed(args, i, kReportUsage, seed))
                return kExitUsage;
        } else if (arg == QLatin1String("--csv") && i + 1 < args.size()) {
            csv = args[++i];
        } else if (arg.startsWith(QLatin1String("--csv=")) && arg.size() > 6) {
            csv = arg.mid(6);
        } else if (!arg.startsWith(QLatin1Char('-')) && !argument) {
            argument = arg;
        } else {
            printErr(QString::fromUtf8(kReportUsage));
            return kExitUsage;
        }
    }
    if (!argument || (csv && csv->isEmpty())) {
        printErr(QString::fromUtf8(kReportUsage));
        return kExitUsage;
    }

    std::optional<LoadedProgram> loaded = loadProgram(*argument);
    if (!loaded)
        return kExitFailed;
    if (!buildLoopOf(*loaded, seed))
        return kExitFailed;
    QString error;
    const std::optional<LoopReport> report = computeLoopReport(loaded->project, &error);
    if (!report) {
        printErr(error + QLatin1Char('\n'));
        return kExitFailed;
    }
    // The CSV first: when it cannot be written the verb fails before printing anything.
    if (csv && !saveLoopReportCsv(*report, *csv, &error)) {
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
