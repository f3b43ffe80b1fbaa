// clipvane-cli journal: the record of sends and clean-ups kept in the working folder, for
// people (one line per entry in local time) or for scripts (--tsv).

#include "cli/CliSupport.h"
#include "library/Config.h"
#include "store/SendJournal.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>

namespace clipvane::cli {
namespace {

// Printed for -h and after every usage error; its TSV column list follows the field order of
// tsvLine.
const char kJournalUsage[] =
    "usage: clipvane-cli journal [--panel N]... [--since DATE] [--until DATE] [--tsv]\n"
    "\n"
    "Prints the journal of sends and clean-ups (BIN/journal.tsv and its older part\n"
    "BIN/journal.tsv.1): one entry per panel and pass, oldest first, with its start and\n"
    "end, the computer, the panel, the program, the result, the files and bytes written\n"
    "(removed and freed for a clean-up) and the SHA-256 of the program.prg the panel\n"
    "holds after the pass. --panel N (1 to 4, repeatable) keeps those panels' entries;\n"
    "--since and --until keep the entries that overlap that time: DATE is a local date\n"
    "(yyyy-MM-dd, the whole day) or a UTC time (yyyy-MM-ddTHH:mm:ssZ).\n"
    "--tsv prints one line per entry for scripts, tab-separated:\n"
    "START END COMPUTER N PANEL PROGRAM RESULT FILES BYTES SHA256\n"
    "(times UTC yyyy-MM-ddTHH:mm:ssZ; RESULT done, failed, stopped, nothing or clean;\n"
    "SHA256 - when not known). Exit status 0 when the journal could be read (an empty or\n"
    "missing journal included), 1 otherwise.\n";

// The start of `text` (since) or its end (until): a local date covers its whole day.
std::optional<QDateTime> parseBound(const QString& text, bool end)
{
    // Only the exact forms pass: ten characters for a date, twenty ending in Z for a time.
    // Anything else gives nullopt, and the caller then prints the option's needs text.
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (date.isValid() && text.size() == 10) {
        // For until, the bound is the next day's local midnight, used as an exclusive limit:
        // --until 2024-03-05 keeps entries starting before 2024-03-06 00:00 local time, converted
        // to UTC.
        const QDate day = end ? date.addDays(1) : date;
        return QDateTime(day, QTime(0, 0), Qt::LocalTime).toUTC();
    }
    if (text.size() == 20 && text.endsWith(QLatin1Char('Z'))) {
        QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
        if (time.isValid()) {
            // The parsed fields are kept and marked UTC; until adds one second so the named second
            // itself is included, so 10:00:00Z becomes 10:00:01Z.
            time.setTimeSpec(Qt::UTC);
            return end ? time.addSecs(1) : time;
        }
    }
    return std::nullopt;
}

// Wording for the readable lines only; tsvLine writes journalResultWord's words instead. The empty
// fallback covers a value outside the enum.
QString resultText(JournalResult result)
{
    switch (result) {
    case JournalResult::Done:
        return QStringLiteral("hotovo");
    case JournalResult::Failed:
        return QStringLiteral("chyba");
    case JournalResult::Stopped:
        return QStringLiteral("zastaveno");
    case JournalResult::Nothing:
        return QStringLiteral("nic k odeslání");
    case JournalResult::Clean:
        return QStringLiteral("úklid");
    }
    return QString();
}

// Ten tab-separated fields; an unknown SHA-256 is written as - so that the column count stays the
// same.
QString tsvLine(const JournalEntry& entry)
{
    return QStringList{
        journalTime(entry.start),
        journalTime(entry.end),
        entry.computer,
        QString::number(entry.panel),
        entry.panelName,
        entry.program,
        journalResultWord(entry.result),
        QString::number(entry.files),
        QString::number(entry.bytes),
        entry.sha256.isEmpty() ? QStringLiteral("-") : entry.sha256,
    }
        .join(QLatin1Char('\t'));
}

// Times are shown in local time, and the end keeps only its clock when it falls on the start's
// local day, e.g. 5.3.2024 10:00:00–10:02:13. The program is left out when empty and the SHA-256
// when unknown; the byte count uses Czech digit grouping.
QString readableLine(const JournalEntry& entry)
{
    const QLocale czech(QLocale::Czech, QLocale::CzechRepublic);
    const QDateTime start = entry.start.toLocalTime();
    const QDateTime end = entry.end.toLocalTime();
    const QString endText = end.date() == start.date()
                                ? end.toString(QStringLiteral("HH:mm:ss"))
                                : end.toString(QStringLiteral("d.M.yyyy HH:mm:ss"));
    QString line = QStringLiteral("%1–%2  Panel %3 – %4 (%5)")
                       .arg(start.toString(QStringLiteral("d.M.yyyy HH:mm:ss")), endText)
                       .arg(entry.panel)
                       .arg(entry.panelName, entry.host);
    if (!entry.program.isEmpty())
        line += QStringLiteral("  %1").arg(entry.program);
    line += QStringLiteral("  %1  %2 souborů, %3 B  počítač %4")
                .arg(resultText(entry.result))
                .arg(entry.files)
                .arg(czech.toString(entry.bytes), entry.computer);
    if (!entry.sha256.isEmpty())
        line += QStringLiteral("  SHA-256 %1").arg(entry.sha256);
    return line;
}

} // namespace

// Checks every option before reading the journal, so a usage error never reads it. An entry is
// kept when its panel was chosen (an empty choice keeps all), its end is not before since and its
// start is before until, that is, when it overlaps the span.
int journalVerb(const QStringList& args)
{
    VerbArguments arguments(kJournalUsage);
    const QString panelOption = QStringLiteral("panel");
    const QString sinceOption = QStringLiteral("since");
    const QString untilOption = QStringLiteral("until");
    const QString tsvOption = QStringLiteral("tsv");
    arguments.addValue(panelOption, QStringLiteral("--panel needs a number from 1 to 4"));
    arguments.addValue(sinceOption,
                       QStringLiteral("--since needs a date yyyy-MM-dd or yyyy-MM-ddTHH:mm:ssZ"));
    arguments.addValue(untilOption,
                       QStringLiteral("--until needs a date yyyy-MM-dd or yyyy-MM-ddTHH:mm:ssZ"));
    arguments.addFlag(tsvOption);
    if (const std::optional<int> done = arguments.parse(args))
        return *done;
    if (!arguments.positional().isEmpty())
        return arguments.usageError(
            QStringLiteral("unexpected argument \"%1\"").arg(arguments.positional().first()));
    const std::optional<QList<int>> chosen = chosenPanels(arguments, panelOption);
    if (!chosen)
        return arguments.badValue(panelOption);
    const QList<int>& panels = *chosen;
    std::optional<QDateTime> since;
    std::optional<QDateTime> until;
    // The assignment inside the test both stores the bound and checks it, so a set value that does
    // not parse is a usage error with status 2.
    if (arguments.isSet(sinceOption) && !(since = parseBound(arguments.value(sinceOption), false)))
        return arguments.badValue(sinceOption);
    if (arguments.isSet(untilOption) && !(until = parseBound(arguments.value(untilOption), true)))
        return arguments.badValue(untilOption);

    const Result<JournalContents> journal = readJournal();
    if (!journal) {
        printErr(journal.reason() + QLatin1Char('\n'));
        return kExitFailed;
    }
    const bool tsv = arguments.isSet(tsvOption);
    QString out;
    for (const JournalEntry& entry : journal.value().entries) {
        if (!panels.isEmpty() && !panels.contains(entry.panel))
            continue;
        if (since && entry.end < *since)
            continue;
        if (until && entry.start >= *until)
            continue;
        out += (tsv ? tsvLine(entry) : readableLine(entry)) + QLatin1Char('\n');
    }
    // All lines go out in one write. Only after that does the count of skipped journal lines go to
    // stderr, and it leaves the status at 0.
    printOut(out);
    if (const int skipped = journal.value().skippedLines; skipped > 0)
        printErr(QStringLiteral("Deník odeslání: vynechané řádky, které nelze přečíst: %1\n")
                     .arg(skipped));
    return kExitOk;
}

} // namespace clipvane::cli
