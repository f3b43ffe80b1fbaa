#pragma once
// The text forms of a loop report: the cells of its three tables (shared by the report
// window and the command line, so that both show the same digits), the command line's
// tab-separated report, and the tables as CSV for a spreadsheet.
//
// Numbers are formatted as in the "C" locale (period) whatever the process's locale; only
// the CSV turns the period into the decimal comma that Czech spreadsheets expect.

#include "library/ListColumns.h"
#include "platform/Result.h"
#include "report/LoopReport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace clipvane {

// Where a cell is shown: the command line prints a feasible group as 1 or 0, the window
// says "ano" or "ne".
enum class ReportCellForm { Plain, Window };

inline constexpr int kItemReportColumnCount = 9;
inline constexpr int kCategoryReportColumnCount = 3;
inline constexpr int kGroupReportColumnCount = 4;

// Czech headings, widths in pixels and alignments of the window's three tables; the item
// headings are also the CSV's header row.
const QList<ItemColumn>& itemReportColumns();
const QList<ItemColumn>& categoryReportColumns();
const QList<ItemColumn>& groupReportColumns();

// Index, PATH, plays, share "%.2f", per hour "%.2f", per day "%.1f", least, greatest and
// ideal gap "%.2f" ("-" for an item without entries).
QStringList itemReportCells(const ItemReportLine& line);
// Name, plays, share "%.2f".
QStringList categoryReportCells(const CategoryReportLine& line);
// Group, entries, neighbouring pairs, feasible.
QStringList groupReportCells(const GroupReportLine& line,
                             ReportCellForm form = ReportCellForm::Plain);

// Whether the window marks a group: it cannot be kept apart, or was not.
bool groupNeedsAttention(const GroupReportLine& line);

// A loop's duration as "<minutes> min  <seconds> s", rounded to hundredths of a second.
QString loopDurationText(double seconds);

// The line above the window's tables: the loop's duration and number of entries.
QString loopReportHeading(const LoopReport& report);

// The command line's report: "LOOP", duration "%.2f" and entries; then, each section
// after an empty line, the items, the categories and the groups, one per line, fields
// separated by tabs. Lines end with LF.
QString loopReportText(const LoopReport& report);

// Which tables a CSV holds: the item table alone (what the command line writes), or all
// three (what the report window exports).
enum class ReportCsvTables { Items, All };

// The report as CSV: UTF-8 with a byte order mark, fields separated by semicolons, decimal
// commas, CR LF line ends; a field holding a semicolon, a quote or a line break is quoted,
// its quotes doubled. The item table alone is a header row of the window's Czech headings
// and its rows. All three tables come one after another, an empty line between them: each
// a heading line ("Položky", "Kategorie", "Exkluzivní skupiny"), a header row and its rows
// (a group's feasibility "ano" or "ne", as in the window). A file or category name that
// begins with "=", "+", "-", "@", a tab or a carriage return gets a leading apostrophe, so
// that a spreadsheet shows it as text instead of running it as a formula; numbers and
// every other name are written as they are.
QByteArray loopReportCsv(const LoopReport& report, ReportCsvTables tables = ReportCsvTables::Items);

// Writes loopReportCsv atomically to `path`: a file that cannot be written completely
// leaves any old file as it was. The failure's reason is the user's message.
[[nodiscard]] Result<void> saveLoopReportCsv(const LoopReport& report, const QString& path,
                                             ReportCsvTables tables = ReportCsvTables::Items);

} // namespace clipvane
