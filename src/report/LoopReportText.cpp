#include "report/LoopReportText.h"

#include "model/ProjectData.h"
#include "platform/AtomicFile.h"
#include "platform/CFormat.h"

#include <cmath>

namespace clipvane {
namespace {

QString fixed(double value, int precision)
{
    return formatFixed(value, 0, precision);
}

QString gapText(const std::optional<double>& gap)
{
    return gap ? fixed(*gap, 2) : QStringLiteral("-");
}

// A CSV field: the decimal point of a number becomes a comma; a field that would
// otherwise break the row into other fields or rows is quoted.
QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// A text cell that a spreadsheet would run as a formula (or, after a tab or a carriage
// return, might) gets a leading apostrophe, which spreadsheets take as "this is text" and
// do not show. Every other text stays as it is. Numbers never pass through here: a number
// the report writes is a number, whatever its sign.
QString spreadsheetText(const QString& text)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && formulaStarts.contains(text.front()))
        return QLatin1Char('\'') + text;
    return text;
}

QString decimalComma(const QString& number)
{
    return QString(number).replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

const QList<ItemColumn>& itemReportColumns()
{
    static const QList<ItemColumn> columns = {
        {QStringLiteral("Pořadí"), 55, Qt::AlignRight},
        {QStringLiteral("Soubor"), 220, Qt::AlignLeft},
        {QStringLiteral("Počet"), 55, Qt::AlignRight},
        {QStringLiteral("Podíl [%]"), 70, Qt::AlignRight},
        {QStringLiteral("Za hodinu"), 75, Qt::AlignRight},
        {QStringLiteral("Za den"), 75, Qt::AlignRight},
        {QStringLiteral("Nejmenší rozestup [s]"), 140, Qt::AlignRight},
        {QStringLiteral("Největší rozestup [s]"), 140, Qt::AlignRight},
        {QStringLiteral("Ideální rozestup [s]"), 130, Qt::AlignRight},
    };
    return columns;
}

const QList<ItemColumn>& categoryReportColumns()
{
    static const QList<ItemColumn> columns = {
        {QStringLiteral("Kategorie"), 200, Qt::AlignLeft},
        {QStringLiteral("Počet"), 60, Qt::AlignRight},
        {QStringLiteral("Podíl [%]"), 75, Qt::AlignRight},
    };
    return columns;
}

const QList<ItemColumn>& groupReportColumns()
{
    static const QList<ItemColumn> columns = {
        {QStringLiteral("Exkluzivní skupina"), 120, Qt::AlignRight},
        {QStringLiteral("Počet"), 60, Qt::AlignRight},
        {QStringLiteral("Sousedící dvojice"), 115, Qt::AlignRight},
        {QStringLiteral("Lze oddělit"), 85, Qt::AlignLeft},
    };
    return columns;
}

QStringList itemReportCells(const ItemReportLine& line)
{
    return {QString::number(line.index), line.path,
            QString::number(line.plays), fixed(line.share, 2),
            fixed(line.perHour, 2),      fixed(line.perDay, 1),
            gapText(line.minGap),        gapText(line.maxGap),
            gapText(line.idealGap)};
}

QStringList categoryReportCells(const CategoryReportLine& line)
{
    return {line.name, QString::number(line.plays), fixed(line.share, 2)};
}

QStringList groupReportCells(const GroupReportLine& line, ReportCellForm form)
{
    QString feasible;
    if (form == ReportCellForm::Window)
        feasible = line.feasible ? QStringLiteral("ano") : QStringLiteral("ne");
    else
        feasible = line.feasible ? QStringLiteral("1") : QStringLiteral("0");
    return {QString::number(line.group), QString::number(line.entries),
            QString::number(line.adjacent), feasible};
}

bool groupNeedsAttention(const GroupReportLine& line)
{
    return !line.feasible || line.adjacent > 0;
}

QString loopDurationText(double seconds)
{
    // Rounded to the hundredths shown first: a loop the builder's clock ends a hair short
    // of 20 minutes reads "20 min  00.00 s", not "19 min  60.00 s".
    return formatDuration(std::round(seconds * 100.0) / 100.0);
}

QString loopReportHeading(const LoopReport& report)
{
    return QStringLiteral("Délka smyčky  %1  (%2 s),  počet položek  %3")
        .arg(loopDurationText(report.duration), fixed(report.duration, 2))
        .arg(report.entryCount);
}

QString loopReportText(const LoopReport& report)
{
    const QChar tab = QLatin1Char('\t');
    const QChar end = QLatin1Char('\n');
    QString out = QStringLiteral("LOOP") + tab + fixed(report.duration, 2) + tab +
                  QString::number(report.entryCount) + end;
    out += end;
    // A file name or category may hold tabs, line breaks or a terminal's escape
    // sequences: each cell shows them as "\xNN", so that a line stays a line.
    const auto line = [&tab](QStringList cells) {
        for (QString& cell : cells)
            cell = printableKey(cell);
        return cells.join(tab);
    };
    for (const ItemReportLine& item : report.items)
        out += line(itemReportCells(item)) + end;
    out += end;
    for (const CategoryReportLine& category : report.categories)
        out += line(categoryReportCells(category)) + end;
    out += end;
    for (const GroupReportLine& group : report.groups)
        out += line(groupReportCells(group)) + end;
    return out;
}

QByteArray loopReportCsv(const LoopReport& report, ReportCsvTables tables)
{
    const QString end = QStringLiteral("\r\n");
    QString csv;
    // One table: its heading line (none for the item table alone), its header row, its
    // rows; the numbers with decimals (columns `firstDecimal` to `lastDecimal`) get the
    // comma, while a file or category name (column `textColumn`) keeps its periods and is
    // kept from running as a formula.
    const auto table = [&](const QString& heading, const QList<ItemColumn>& columns,
                           const QList<QStringList>& rows, qsizetype firstDecimal,
                           qsizetype lastDecimal, qsizetype textColumn) {
        if (!heading.isEmpty()) {
            if (!csv.isEmpty())
                csv += end;
            csv += csvField(heading) + end;
        }
        QStringList header;
        for (const ItemColumn& column : columns)
            header.append(csvField(column.header));
        csv += header.join(QLatin1Char(';')) + end;
        for (QStringList cells : rows) {
            for (qsizetype column = 0; column < cells.size(); ++column) {
                const bool decimal = column >= firstDecimal && column <= lastDecimal;
                if (decimal)
                    cells[column] = decimalComma(cells[column]);
                else if (column == textColumn)
                    cells[column] = spreadsheetText(cells[column]);
                cells[column] = csvField(cells[column]);
            }
            csv += cells.join(QLatin1Char(';')) + end;
        }
    };
    const bool all = tables == ReportCsvTables::All;
    QList<QStringList> items;
    for (const ItemReportLine& line : report.items)
        items.append(itemReportCells(line));
    table(all ? QStringLiteral("Položky") : QString(), itemReportColumns(), items, 3,
          kItemReportColumnCount - 1, 1);
    if (all) {
        QList<QStringList> categories;
        for (const CategoryReportLine& line : report.categories)
            categories.append(categoryReportCells(line));
        table(QStringLiteral("Kategorie"), categoryReportColumns(), categories, 2, 2, 0);
        QList<QStringList> groups;
        for (const GroupReportLine& line : report.groups)
            groups.append(groupReportCells(line, ReportCellForm::Window));
        table(QStringLiteral("Exkluzivní skupiny"), groupReportColumns(), groups, -1, -2, -1);
    }
    return QByteArray("\xEF\xBB\xBF") + csv.toUtf8();
}

Result<void> saveLoopReportCsv(const LoopReport& report, const QString& path,
                               ReportCsvTables tables)
{
    const Result<void> saved = saveFileAtomically(path, loopReportCsv(report, tables));
    if (saved)
        return {};
    return Result<void>::failed(
        QStringLiteral("Přehled smyčky se nepodařilo uložit do souboru\r\n%1\r\n(%2)")
            .arg(path, saved.reason()));
}

} // namespace clipvane
