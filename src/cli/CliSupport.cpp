/*
 * Gives every command-line verb the same plumbing: terminal output with control characters
 * escaped, a prompt that prints on stderr and answers No, a one-shot SIGINT hook that sets a job's
 * stop flag, and option parsing on QCommandLineParser with a reason per option for bad values. A
 * verb builds VerbArguments, adds its options and calls parse, returning at once when parse gives
 * a status; only then does it read values, panels, rates or the loop's seed. A PROGRAM argument
 * goes through resolveProgram, which loads the configuration by loadCliConfig, then through
 * loadProgram and buildLoopOf. loadCliConfig's warnings print at most once per process, guarded by
 * function-local statics.
 */
#include "cli/CliSupport.h"

#include "library/FileProps.h"
#include "model/GenerateCommand.h"
#include "model/ProjectFile.h"
#include "model/ProjectSession.h"
#include "platform/FileNames.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>

namespace clipvane::cli {
namespace {

// The stop flag of the job that Ctrl+C stops.
std::atomic<std::atomic<bool>*> g_stopFlag{nullptr};

// Only loads and stores atomics, so it does nothing when no stop flag is registered. The action is
// installed with SA_RESETHAND, so the default action is already back when this body runs, and a
// second Ctrl+C ends the process.
extern "C" void onInterrupt(int)
{
    if (std::atomic<bool>* flag = g_stopFlag.load())
        flag->store(true);
}

} // namespace

struct InterruptRequest::Saved {
    struct sigaction action {};
};

// Publishes the flag before installing the handler, so a Ctrl+C arriving as soon as sigaction
// returns already finds it; the old disposition is kept for the destructor.
InterruptRequest::InterruptRequest(std::atomic<bool>& stop) : m_previous(new Saved)
{
    g_stopFlag.store(&stop);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume rather than fail with EINTR;
    // SA_RESETHAND makes the handler fire once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &action, &m_previous->action);
}

// Puts back the saved action first and only then clears the flag, so SIGINT stops reaching
// onInterrupt before the caller's atomic is unregistered.
InterruptRequest::~InterruptRequest()
{
    ::sigaction(SIGINT, &m_previous->action, nullptr);
    g_stopFlag.store(nullptr);
    delete m_previous;
}

// The system's own texts go out as they are (with their CR LF line breaks), one message
// per line; the caption belongs to the window's title bar and is not printed.
Answer CliPrompt::ask(const QString& text, const QString&, PromptIcon)
{
    printErr(text + QLatin1Char('\n'));
    return Answer::No;
}

void CliPrompt::tell(const QString& text, const QString&, PromptIcon)
{
    printErr(text + QLatin1Char('\n'));
}

// Splits the text at each tab, line feed and CR LF pair: the run before a separator goes through
// printableKey, and the separator is copied as is. A lone CR has no LF after it, so it stays
// inside its run and printableKey writes it. Example: a, CR, LF, b, CR, c gives printableKey("a"),
// CR LF, then printableKey of b, CR, c.
QString terminalText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    qsizetype start = 0; // of the run not yet shown
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool crLf =
            c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n');
        if (c != QLatin1Char('\t') && c != QLatin1Char('\n') && !crLf)
            continue;
        shown += printableKey(text.mid(start, i - start));
        shown += crLf ? QStringLiteral("\r\n") : QString(c);
        if (crLf)
            ++i;
        start = i + 1;
    }
    shown += printableKey(text.mid(start));
    return shown;
}

void printOut(const QString& text)
{
    // Escapes before encoding, then writes the UTF-8 bytes with fwrite, so no format string
    // interprets the text; nothing is flushed here.
    const QByteArray bytes = terminalText(text).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

void printErr(const QString& text)
{
    const QByteArray bytes = terminalText(text).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

int reportFailure(const QString& reason)
{
    printErr(reason + QLatin1Char('\n'));
    return kExitFailed;
}

bool isHelp(const QString& arg)
{
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

VerbArguments::VerbArguments(const char* usage) : m_usage(usage)
{
    // "-h" is the only short option; "-x" and "-xyz" are unknown options, never a name.
    m_parser.addOption(
        QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
}

void VerbArguments::addFlag(const QString& name)
{
    m_parser.addOption(QCommandLineOption(name));
}

void VerbArguments::addValue(const QString& name, const QString& needs)
{
    // m_valued lets parse refuse an empty value for every option added here; `needs`, when given,
    // replaces the generic reason.
    m_parser.addOption(QCommandLineOption(name, QString(), QStringLiteral("VALUE")));
    m_valued.append(name);
    if (!needs.isEmpty())
        m_needs.insert(name, needs);
}

std::optional<int> VerbArguments::parse(const QStringList& args)
{
    // QCommandLineParser::parse takes the first element as the program name, so one is put in
    // front of the verb's arguments.
    const QStringList withProgram = QStringList{QStringLiteral("clipvane-cli")} + args;
    const bool parsed = m_parser.parse(withProgram);
    // Asked for help, the verb gives it whatever else the line holds.
    if (m_parser.isSet(QStringLiteral("help"))) {
        printOut(QString::fromUtf8(m_usage));
        return kExitOk;
    }
    if (!parsed) {
        // The argument after a valued option is its value whatever it is, so only the
        // last argument can lack one: with an empty value appended, the empty value
        // names the option below.
        const QStringList unknown = m_parser.unknownOptionNames();
        // Example: "--seed" alone fails for the missing value; reparsing with an empty argument
        // after it succeeds and leaves seed set to empty, so the loop below prints seed's needs
        // text instead of Qt's message. Unknown options skip the reparse and keep the first
        // parse's error; when the reparse fails as well, its error text is used.
        if (!unknown.isEmpty() || !m_parser.parse(withProgram + QStringList{QString()})) {
            QString reason = m_parser.errorText();
            // "-ranní" reads as the short options r, a, n, n and í.
            if (std::any_of(unknown.begin(), unknown.end(),
                            [](const QString& name) { return name.size() == 1; }))
                reason += QStringLiteral("\nA name that begins with \"-\" goes after \"--\".");
            return usageError(reason);
        }
    }
    // An empty value, typed as --name= or added by the reparse, is refused with that option's
    // needs text; the first such option in addValue order is the one reported.
    for (const QString& name : std::as_const(m_valued)) {
        if (m_parser.values(name).contains(QString()))
            return badValue(name);
    }
    return std::nullopt;
}

std::optional<QString> VerbArguments::optionalValue(const QString& name) const
{
    if (!m_parser.isSet(name))
        return std::nullopt;
    return m_parser.value(name);
}

int VerbArguments::usageError(const QString& reason) const
{
    printErr((reason.isEmpty() ? QString() : reason + QStringLiteral("\n\n")) +
             QString::fromUtf8(m_usage));
    return kExitUsage;
}

int VerbArguments::badValue(const QString& name) const
{
    return usageError(needs(name));
}

QString VerbArguments::needs(const QString& name) const
{
    return m_needs.value(name, QStringLiteral("--%1 needs a value").arg(name));
}

std::optional<int> parseLoopArguments(VerbArguments& arguments, const QStringList& args,
                                      LoopArguments& loop)
{
    // Adds --seed itself, so a loop verb leaves it out of its own options and calls this instead
    // of parse.
    const QString seed = QStringLiteral("seed");
    arguments.addValue(seed, QStringLiteral("--seed needs a whole number 0..4294967295"));
    if (const std::optional<int> done = arguments.parse(args))
        return done;
    const QStringList positional = arguments.positional();
    if (positional.size() != 1)
        return arguments.usageError();
    loop.program = positional.first();
    if (arguments.isSet(seed)) {
        bool ok = false;
        // toUInt refuses text beyond 32 bits, e.g. 4294967296, and badValue then prints seed's
        // needs text; without --seed the field stays unset.
        loop.seed = arguments.value(seed).toUInt(&ok);
        if (!ok)
            return arguments.badValue(seed);
    }
    return std::nullopt;
}

std::optional<QList<int>> chosenPanels(const VerbArguments& arguments, const QString& option)
{
    QList<int> panels;
    // A repeated panel is kept once, at its first place: --panel 2 --panel 1 --panel 2 gives 2, 1.
    // A single value that is not a number in 1..kPanelCount makes the whole result nullopt.
    for (const QString& value : arguments.values(option)) {
        bool ok = false;
        const int panel = value.toInt(&ok);
        if (!ok || panel < 1 || panel > kPanelCount)
            return std::nullopt;
        if (!panels.contains(panel))
            panels.append(panel);
    }
    return panels;
}

std::optional<qint64> parseRate(const QString& text)
{
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("([0-9]+)(?:\\.([0-9]+))?([kKmM]?)")));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString suffix = match.captured(3).toLower();
    const qint64 unit = suffix == QLatin1String("k")   ? 1024
                        : suffix == QLatin1String("m") ? 1024 * 1024
                                                       : 1;
    bool ok = false;
    const qint64 whole = match.captured(1).toLongLong(&ok);
    qint64 bytes = 0;
    if (!ok || qMulOverflow(whole, unit, &bytes))
        return std::nullopt;
    const QString fraction = match.captured(2);
    if (!fraction.isEmpty()) {
        // The fraction of one unit, in whole bytes (a double is exact enough below a MiB).
        const double part = (QStringLiteral("0.") + fraction).toDouble() * double(unit);
        if (qAddOverflow(bytes, qint64(std::floor(part)), &bytes))
            return std::nullopt;
    }
    static const QRegularExpression nonZeroDigit(QStringLiteral("[1-9]"));
    // Tells a real zero from a rate that floored to zero: 0 and 0.0k give 0, meaning no limit, but
    // 0.0001k (0.1024 bytes) holds a nonzero digit and is refused.
    if (bytes == 0 && text.contains(nonZeroDigit))
        return std::nullopt;
    return bytes;
}

ConfigRead loadCliConfig(ConfigTAG& config)
{
    ConfigRead loaded = loadConfig(config, kConfigPath);
    const bool read = loaded.ok();
    const QStringList warnings = configWarnings(loaded);
    // Said once a run, however often the configuration is read.
    static bool warnedOfValues = false;
    if (!warnedOfValues) {
        warnedOfValues = true;
        for (const QString& warning : warnings)
            printErr(QStringLiteral("Varování: %1\n").arg(warning));
    }
    // This latch is set only when the password warning is actually printed, so a later call can
    // still print it when an earlier read found no passwords.
    static bool warned = false;
    const bool holdsPasswords =
        std::any_of(config.SFTP.begin(), config.SFTP.end(),
                    [](const SftpInfoTAG& panel) { return !panel.PASSWD.isEmpty(); });
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (read && holdsPasswords && !warned && (QFile::permissions(kConfigPath) & others)) {
        warned = true;
        printErr(QStringLiteral("Varování: soubor nastavení %1 obsahuje hesla k panelům a mohou "
                                "jej číst i jiní uživatelé (napravte: chmod 600 %1)\n")
                     .arg(kConfigPath));
    }
    return loaded;
}

Result<ProgramRef> resolveProgram(const QString& argument)
{
    ProgramRef ref;
    // A missing or unreadable configuration leaves no programs folder, which is the
    // failure told below.
    static_cast<void>(loadCliConfig(ref.config));
    const QString root = ref.config.PROG;
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return Result<ProgramRef>::failed(
            QStringLiteral("Cesta k datovým souborům nebo k programům neexistuje !\n"
                           "Zkontrolujte Nastavení - Cesty k datům"));
    // Trailing backslashes left by localToKey are dropped. Only a name that isSafeKey accepts is
    // turned into a folder, and that folder must already exist as a directory.
    QString name = localToKey(argument);
    while (name.endsWith(QLatin1Char('\\')))
        name.chop(1);
    if (!isSafeKey(name))
        return Result<ProgramRef>::failed(
            QStringLiteral("Neplatný název programu: \"%1\"").arg(argument));
    ref.name = name;
    ref.folder = ProjectSession::folderOf(root, name);
    if (!QFileInfo(ref.folder).isDir())
        return Result<ProgramRef>::failed(
            QStringLiteral("Program \"%1\" neexistuje (%2)").arg(name, ref.folder));
    return ref;
}

Result<LoadedProgram> loadProgram(const QString& argument)
{
    Result<ProgramRef> ref = resolveProgram(argument);
    if (!ref)
        return Result<LoadedProgram>::failed(ref.reason());
    LoadedProgram loaded{*ref, ProjectData()};
    // A Refused read keeps its own reason, with CR LF turned into LF for the terminal; any other
    // failure gets a message naming the path findFileNoCase gives for kProjectFileName.
    const ProjectLoad read = readProjectAnyForm(loaded.project, ref->folder);
    if (!read && read.kind() == ProjectLoadFailure::Refused) {
        // Only part of the file could be read: nothing of it is used, nor saved over it.
        QString text = read.reason();
        return Result<LoadedProgram>::failed(
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
    if (!read)
        return Result<LoadedProgram>::failed(
            QStringLiteral("Projekt programu \"%1\" nelze otevřít (%2)")
                .arg(ref->name, findFileNoCase(ref->folder, kProjectFileName)));
    loaded.project.extendByPriority();
    loaded.project.computeStatistics();
    return loaded;
}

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

} // namespace clipvane::cli
