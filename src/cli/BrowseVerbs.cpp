// clipvane-cli library and programs: the rows of the library list of one data folder,
// and the program list of one programs folder or of a search across the programs tree.

#include "cli/CliSupport.h"
#include "library/FileProps.h"
#include "library/FileSystem.h"
#include "library/LibraryBrowser.h"
#include "platform/Clock.h"
#include "store/ProgramStore.h"

#include <QFileInfo>

namespace clipvane::cli {
namespace {

const char kLibraryUsage[] =
    "usage: clipvane-cli library [SUBFOLDER]\n"
    "\n"
    "Prints the rows of the library list for SUBFOLDER of the data folder (2024\\jaro or\n"
    "2024/jaro; default: the data folder itself): the files lying directly in it that\n"
    "have a cache record, sorted by name. One line per file: the seven column texts\n"
    "(file, resolution, time, fps, size, description, category) separated by tabs, then\n"
    "a tab and 1 when the row is highlighted as recently changed, 0 otherwise.\n";

const char kProgramsUsage[] =
    "usage: clipvane-cli programs [FOLDER] [--search TEXT] [--sort name|date]\n"
    "\n"
    "Prints the programs lying directly in FOLDER below the programs root (default: the\n"
    "root), or with --search the programs of every folder of the programs tree whose\n"
    "folder names contain TEXT (letters a-z without regard to case), named by their path\n"
    "below the root. Sorted by date, newest first, unless --sort name. One line per\n"
    "program: NAME<tab>dd.mm.yyyy hh:mm<tab>P or -<tab>W or -<tab>DESCRIPTION\n"
    "(date of program.prg in UTC; P: has a project file; W: several windows; a line\n"
    "break in the description is written as \\n).\n";

const QString kPathsMissing =
    QStringLiteral("Cesta k datovým souborům nebo k programům neexistuje !\n"
                   "Zkontrolujte Nastavení - Cesty k datům\n");

// A line break inside a cell would end the line: it is written as "\n". Any other
// control character (a tab that would split the cell, a terminal's escape sequence) is
// written as "\xNN".
QString oneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\r'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return printableKey(text);
}

// A folder argument as a relative path with "\" between levels; empty for the root.
// Nothing when it would leave the root.
std::optional<QString> folderArgument(const QString& argument)
{
    QString relDir = localToKey(argument);
    while (relDir.endsWith(QLatin1Char('\\')))
        relDir.chop(1);
    if (relDir.isEmpty())
        return QString();
    if (!isSafeKey(relDir))
        return std::nullopt;
    return relDir;
}

// Resolves `argument` below `root`; prints why not and returns nothing on failure.
std::optional<QString> existingFolder(const QString& root, const QString& argument)
{
    const std::optional<QString> relDir = folderArgument(argument);
    if (!relDir) {
        printErr(QStringLiteral("Neplatná složka: \"%1\"\n").arg(argument));
        return std::nullopt;
    }
    const QString local = joinLocal(root, *relDir);
    if (!QFileInfo(local).isDir()) {
        printErr(QStringLiteral("Složka \"%1\" neexistuje (%2)\n").arg(*relDir, local));
        return std::nullopt;
    }
    return relDir;
}

} // namespace

int libraryVerb(const QStringList& args)
{
    VerbArguments arguments(kLibraryUsage);
    if (const std::optional<int> done = arguments.parse(args))
        return *done;
    const QStringList folderArgs = arguments.positional();
    if (folderArgs.size() > 1)
        return arguments.usageError();
    ConfigTAG config;
    // Without a configuration there are no paths, which is the failure told below.
    static_cast<void>(loadCliConfig(config));
    const QString data = config.DATA;
    if (data.isEmpty() || !QFileInfo(data).isDir()) {
        printErr(kPathsMissing);
        return kExitFailed;
    }
    const std::optional<QString> subfolder =
        existingFolder(data, folderArgs.isEmpty() ? QString() : folderArgs[0]);
    if (!subfolder)
        return kExitFailed;

    const SystemClock clock;
    QString out;
    for (const FileInfoTAG& file : listLibraryFiles(data, *subfolder)) {
        for (int column = 0; column < kLibraryColumnCount; ++column)
            out += oneLine(libraryCellText(file, column)) + QLatin1Char('\t');
        out += isRecentLibraryFile(file, config.H_DAYS, clock) ? QStringLiteral("1\n")
                                                               : QStringLiteral("0\n");
    }
    printOut(out);
    return kExitOk;
}

int programsVerb(const QStringList& args)
{
    VerbArguments arguments(kProgramsUsage);
    const QString searchOption = QStringLiteral("search");
    const QString sortOption = QStringLiteral("sort");
    arguments.addValue(searchOption);
    arguments.addValue(sortOption, QStringLiteral("--sort needs name or date"));
    if (const std::optional<int> done = arguments.parse(args))
        return *done;
    const QStringList positional = arguments.positional();
    if (positional.size() > 1)
        return arguments.usageError();
    const std::optional<QString> folder =
        positional.isEmpty() ? std::nullopt : std::optional<QString>(positional.first());
    const std::optional<QString> search = arguments.optionalValue(searchOption);
    int sortKey = static_cast<int>(ProgramSort::Date);
    if (arguments.isSet(sortOption)) {
        const QString key = arguments.value(sortOption);
        if (key == QLatin1String("name"))
            sortKey = static_cast<int>(ProgramSort::Name);
        else if (key != QLatin1String("date"))
            return arguments.badValue(sortOption);
    }
    // The search always covers the whole tree, as the open dialog's search does.
    if (folder && search)
        return arguments.usageError();

    ConfigTAG config;
    // Without a configuration there are no paths, which is the failure told below.
    static_cast<void>(loadCliConfig(config));
    const QString root = config.PROG;
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        printErr(kPathsMissing);
        return kExitFailed;
    }

    ProgramList& list = programList();
    if (search) {
        ProgramDirs& dirs = programDirs();
        buildProgramTree(dirs, root);
        searchPrograms(list, dirs, root, *search);
    } else {
        const std::optional<QString> relDir = existingFolder(root, folder.value_or(QString()));
        if (!relDir)
            return kExitFailed;
        scanPrograms(list, joinLocal(root, *relDir), QString(), QString(), ListMode::Replace);
    }
    sortProgramList(list, sortKey);

    QString out;
    for (const ProgramInfoTAG& program : list.items) {
        out += oneLine(program.name.str()) + QLatin1Char('\t') + programDateText(program) +
               QLatin1Char('\t') + (program.hasProject ? QLatin1Char('P') : QLatin1Char('-')) +
               QLatin1Char('\t') + (program.multiWindow ? QLatin1Char('W') : QLatin1Char('-')) +
               QLatin1Char('\t') + oneLine(program.description) + QLatin1Char('\n');
    }
    printOut(out);
    return kExitOk;
}

} // namespace clipvane::cli
