/*
 * Turns a loop report into a printable statement: an A4 PDF with a header block, the loop's
 * timeline, share bars and three tables (items, categories, exclusive groups), and a PNG picture
 * of the timeline and the share bars. The PDF goes through layOutStatement and StatementLayout
 * twice, first with a null painter only to count pages and then drawing, so that every footer can
 * read "Strana n z N"; both passes run the same code and so break pages at the same places. A
 * category scope becomes an ItemSelection of that category's items, which narrows the item rows,
 * the groups and the timeline, while every share stays a share of the whole loop. Both save
 * functions build the whole file in memory and hand it to saveFileAtomically, turning any failure
 * into a Czech message that names the path.
 */
#include "report/LoopStatement.h"

#include "library/FileProps.h"
#include "model/ProjectData.h"
#include "platform/AtomicFile.h"
#include "platform/CFormat.h"
#include "platform/SystemReason.h"
#include "report/LoopReportText.h"

#include <QBuffer>
#include <QDir>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <functional>

namespace clipvane {
namespace {

// The statement is laid out in the units of a 300 dpi page.
constexpr int kDpi = 300;
// Set as the page layout's margins in writeLoopStatementPdf; the layout's own coordinates then
// start at their inner corner.
constexpr double kMargin = 15.0; // millimetres on every side

double mm(double millimetres)
{
    // Millimetres to page units at kDpi: 25.4 mm is one inch, so mm(8) = 8 * 300 / 25.4 ≈ 94.5
    // units.
    return millimetres * kDpi / 25.4;
}

// Sizes are in points, so the writer's 300 dpi resolution scales them to page units; the style
// hint lets another sans-serif face stand in where DejaVu Sans is not installed.
QFont statementFont(double points, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

constexpr QRgb kHeaderBackground = 0xFFE8E8E8;
constexpr QRgb kGridColour = 0xFFB0B0B0;
// Given to group rows that groupNeedsAttention flags.
constexpr QRgb kAttentionBackground = 0xFFFFE0E0; // the loop list's exclusive pink

// The report stores uncategorised items under the empty name, while scopes may carry the
// kUncategorised label; this maps the label back to "" and leaves any other name as it is.
QString categoryName(const QString& category)
{
    return category == kUncategorised ? QString() : category;
}

// The reverse for display: "" shows as kUncategorised, and any other name passes through
// printableKey so that control characters cannot break a cell.
QString shownCategory(const QString& category)
{
    return category.isEmpty() ? kUncategorised : printableKey(category);
}

struct Column {
    QString header;
    // The item table's eleven fractions add up to 1.0, as do the category table's (0.5 + 0.25 +
    // 0.25) and the group table's four quarters.
    double width; // part of the page's width
    Qt::Alignment alignment;
};

// Cells wrap at spaces, and a word longer than the cell (a file name) anywhere.
QTextOption cellOption(Qt::Alignment alignment)
{
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Measures with the same wrap option that drawRow draws with, summing the height of every laid-out
// line, so a row is made tall enough for its tallest cell.
double wrappedHeight(const QFont& font, QPaintDevice* device, double width, const QString& text)
{
    QTextLayout layout(text, font, device);
    layout.setTextOption(cellOption(Qt::AlignLeft));
    layout.beginLayout();
    double height = 0.0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    return height;
}

struct Row {
    QStringList cells;
    // drawRow fills only a nonzero value; every colour used here has alpha 0xFF and so is never 0.
    QRgb background = 0; // none when 0
};

struct Table {
    QString heading;
    QList<Column> columns;
    QList<Row> rows;
    QString whenEmpty; // the line shown instead of an empty table
};

// Lays the statement out page by page. The first pass only measures (no painter), to
// learn the number of pages for the footers; the second draws.
class StatementLayout {
public:
    // m_bottom keeps the last 8 mm of the printable area free for the footer, which footer() draws
    // on the page's bottom edge.
    StatementLayout(QPdfWriter& writer, QPainter* painter, int pageCount,
                    const StatementHeader& header)
        : m_writer(writer), m_painter(painter), m_pageCount(pageCount), m_header(header),
          m_width(writer.width()), m_bottom(writer.height() - mm(8))
    {
    }

    int pages() const { return m_page; }
    double width() const { return m_width; }

    // The footer belongs to the page being left, so it is drawn before the counter moves. In the
    // measuring pass the writer gets no new page, but m_page still counts, which is how the first
    // pass learns the total.
    void newPage()
    {
        footer();
        if (m_painter)
            m_writer.newPage();
        ++m_page;
        m_y = 0.0;
    }
    void finish() { footer(); }

    // Breaks only when something already stands on the page (m_y > 0), so a block taller than a
    // page starts at the top of a page instead of pushing empty pages ahead of it.
    void ensureRoom(double height)
    {
        if (m_y > 0.0 && m_y + height > m_bottom)
            newPage();
    }
    void skip(double height) { m_y += height; }

    // A paragraph in `font`, wrapped at words.
    void paragraph(const QFont& font, const QString& text, double after = mm(1.2))
    {
        // Metrics on the writer give heights in page units; the 1e7-high box only leaves room to
        // measure the wrapped text's full height.
        const QFontMetricsF metrics(font, &m_writer);
        const QRectF box = metrics.boundingRect(QRectF(0, 0, m_width, 1e7),
                                                Qt::TextWordWrap | Qt::AlignLeft, text);
        ensureRoom(box.height());
        if (m_painter) {
            m_painter->setFont(font);
            m_painter->setPen(Qt::black);
            m_painter->drawText(QRectF(0, m_y, m_width, box.height()),
                                Qt::TextWordWrap | Qt::AlignLeft, text);
        }
        m_y += box.height() + after;
    }

    // A section heading, kept on the page of what follows it (`keepWith` units of it).
    void heading(const QString& text, double keepWith)
    {
        const QFont font = statementFont(11, true);
        const QFontMetricsF metrics(font, &m_writer);
        // Reserves the 4 mm gap, the heading's own line and `keepWith`, so a heading never ends a
        // page without what follows it.
        ensureRoom(mm(4) + metrics.height() + keepWith);
        // The gap above a heading is dropped at the top of a page.
        m_y += m_y > 0.0 ? mm(4) : 0.0;
        paragraph(font, text, mm(1.5));
    }

    // A picture `height` units high across the page, drawn by `draw` in `font`.
    void picture(double height, const QFont& font,
                 const std::function<void(QPainter&, const QRectF&)>& draw)
    {
        ensureRoom(height);
        if (m_painter) {
            m_painter->save();
            m_painter->setFont(font);
            draw(*m_painter, QRectF(0, m_y, m_width, height));
            m_painter->restore();
        }
        m_y += height;
    }

    void table(const Table& table)
    {
        const QFont font = statementFont(7.5);
        // Header cells use a smaller bold face than the body rows.
        const QFont bold = statementFont(6.5, true);
        const QFontMetricsF metrics(font, &m_writer);
        const double padding = mm(0.8);

        QList<double> widths;
        for (const Column& column : table.columns)
            widths.append(column.width * m_width);
        // The tallest wrapped cell plus padding above and below, and never less than one line of
        // the font; cells beyond the table's columns are not measured.
        const auto rowHeight = [&](const QStringList& cells, const QFont& f) {
            double height = QFontMetricsF(f, &m_writer).height();
            for (qsizetype c = 0; c < cells.size() && c < widths.size(); ++c)
                height = std::max(
                    height, wrappedHeight(f, &m_writer, widths.at(c) - 2 * padding, cells.at(c)));
            return height + 2 * padding;
        };
        QStringList headers;
        for (const Column& column : table.columns)
            headers.append(column.header);
        const double headerHeight = rowHeight(headers, bold);

        // The heading is kept together with the header row and the first row; an empty table
        // measures one line, the height of its `whenEmpty` paragraph.
        const double firstRow =
            table.rows.isEmpty() ? metrics.height() : rowHeight(table.rows.first().cells, font);
        heading(table.heading, headerHeight + firstRow);
        if (table.rows.isEmpty()) {
            paragraph(font, table.whenEmpty);
            return;
        }
        // Does nothing in the measuring pass. Header text is centred; body cells follow their
        // column's alignment, top-aligned; a row with fewer cells than columns gets empty cells.
        const auto drawRow = [&](const QStringList& cells, double height, bool header,
                                 QRgb background) {
            if (!m_painter)
                return;
            m_painter->setFont(header ? bold : font);
            double x = 0.0;
            for (qsizetype c = 0; c < widths.size(); ++c) {
                const QRectF cell(x, m_y, widths.at(c), height);
                if (background != 0)
                    m_painter->fillRect(cell, QColor::fromRgb(background));
                m_painter->setPen(QPen(QColor::fromRgb(kGridColour), mm(0.15)));
                m_painter->drawRect(cell);
                m_painter->setPen(Qt::black);
                const Qt::Alignment alignment = header
                                                    ? Qt::AlignHCenter | Qt::AlignVCenter
                                                    : table.columns.at(c).alignment | Qt::AlignTop;
                m_painter->drawText(cell.adjusted(padding, padding, -padding, -padding),
                                    c < cells.size() ? cells.at(c) : QString(),
                                    cellOption(alignment));
                x += widths.at(c);
            }
        };
        ensureRoom(headerHeight + firstRow);
        drawRow(headers, headerHeight, true, kHeaderBackground);
        m_y += headerHeight;
        for (const Row& row : table.rows) {
            const double height = rowHeight(row.cells, font);
            // A row that does not fit starts a new page, and the header row is drawn again there
            // above it.
            if (m_y + height > m_bottom) {
                newPage();
                drawRow(headers, headerHeight, true, kHeaderBackground);
                m_y += headerHeight;
            }
            drawRow(row.cells, height, false, row.background);
            m_y += height;
        }
    }

private:
    // Only the drawing pass has footers; the page label is placed right-aligned by subtracting its
    // measured advance from the width, and the baseline is lifted by the descent so descenders
    // stay on the page.
    void footer()
    {
        if (!m_painter)
            return;
        const QFont font = statementFont(7.5);
        const QFontMetricsF metrics(font, &m_writer);
        const double baseline = m_writer.height() - metrics.descent();
        m_painter->setFont(font);
        m_painter->setPen(Qt::black);
        m_painter->drawText(
            QPointF(0, baseline),
            QStringLiteral("Přehled smyčky – program %1").arg(m_header.programName));
        const QString page = QStringLiteral("Strana %1 z %2").arg(m_page).arg(m_pageCount);
        m_painter->drawText(QPointF(m_width - metrics.horizontalAdvance(page), baseline), page);
    }

    QPdfWriter& m_writer;
    QPainter* m_painter;
    int m_pageCount;
    const StatementHeader& m_header;
    double m_width;
    double m_bottom;
    double m_y = 0.0;
    // The first page exists before any newPage, hence 1.
    int m_page = 1;
};

// The exclusive groups that hold an entry of a selected item.
QSet<qint32> groupsOf(const LoopReport& report, const ItemSelection& selection)
{
    // Only groups in which a selected item has at least one entry; entries of group 0 belong to no
    // group and are skipped.
    QSet<qint32> groups;
    for (const LoopReportEntry& entry : report.entries) {
        if (entry.group != 0 && isSelected(selection, entry.itemIndex))
            groups.insert(entry.group);
    }
    return groups;
}

QList<Table> statementTables(const LoopReport& report, const StatementScope& scope,
                             const ItemSelection& selection)
{
    const Qt::Alignment left = Qt::AlignLeft;
    const Qt::Alignment right = Qt::AlignRight;

    // The PDF's item columns come in another order than itemReportCells, and add description and
    // category, so each row picks cells by index.
    Table items{QStringLiteral("Položky"),
                {{QStringLiteral("Pořadí"), 0.065, right},
                 {QStringLiteral("Soubor"), 0.165, left},
                 {QStringLiteral("Popis"), 0.10, left},
                 {QStringLiteral("Kategorie"), 0.12, left},
                 {QStringLiteral("Počet ve smyčce"), 0.065, right},
                 {QStringLiteral("Za hodinu"), 0.07, right},
                 {QStringLiteral("Za den"), 0.075, right},
                 {QStringLiteral("Podíl [%]"), 0.065, right},
                 {QStringLiteral("Nejmenší rozestup [s]"), 0.09, right},
                 {QStringLiteral("Největší rozestup [s]"), 0.09, right},
                 {QStringLiteral("Ideální rozestup [s]"), 0.095, right}},
                {},
                QStringLiteral("Žádné položky.")};
    for (const ItemReportLine& line : report.items) {
        if (!isSelected(selection, line.index))
            continue;
        const QStringList cells = itemReportCells(line);
        // index, path, plays, share, per hour, per day, gaps: least, greatest, ideal
        items.rows.append(Row{{cells.at(0), printableKey(line.path), printableKey(line.description),
                               shownCategory(line.category), cells.at(2), cells.at(4), cells.at(5),
                               cells.at(3), cells.at(6), cells.at(7), cells.at(8)}});
    }

    Table categories{QStringLiteral("Kategorie"),
                     {{QStringLiteral("Kategorie"), 0.5, left},
                      {QStringLiteral("Počet ve smyčce"), 0.25, right},
                      {QStringLiteral("Podíl [%]"), 0.25, right}},
                     {},
                     QStringLiteral("Žádné kategorie.")};
    for (const CategoryReportLine& line : report.categories) {
        // Comparing with categoryName lets a scope given as the kUncategorised label match the
        // empty category name.
        if (scope.category && line.name != categoryName(*scope.category))
            continue;
        QStringList cells = categoryReportCells(line);
        cells[0] = shownCategory(line.name);
        categories.rows.append(Row{cells});
    }

    // The group headings are the window's own, so PDF and window read alike.
    const QList<ItemColumn>& groupColumns = groupReportColumns();
    Table groups{QStringLiteral("Exkluzivní skupiny"),
                 {{groupColumns.at(0).header, 0.25, right},
                  {groupColumns.at(1).header, 0.25, right},
                  {groupColumns.at(2).header, 0.25, right},
                  {groupColumns.at(3).header, 0.25, left}},
                 {},
                 scope.category
                     ? QStringLiteral("Položky kategorie nepatří do žádné exkluzivní skupiny.")
                     : QStringLiteral("Smyčka nemá položky exkluzivních skupin.")};
    const QSet<qint32> shownGroups = groupsOf(report, selection);
    for (const GroupReportLine& line : report.groups) {
        if (!shownGroups.contains(line.group))
            continue;
        // Feasibility reads "ano"/"ne" as in the window; a row is shaded when its group cannot be
        // kept apart or has neighbouring pairs.
        groups.rows.append(Row{groupReportCells(line, ReportCellForm::Window),
                               groupNeedsAttention(line) ? kAttentionBackground : QRgb(0)});
    }
    return {items, categories, groups};
}

// Lays out (painter null) or draws the whole statement; returns the number of pages.
int layOutStatement(QPdfWriter& writer, QPainter* painter, int pageCount, const LoopReport& report,
                    const StatementHeader& header, const StatementScope& scope)
{
    // Without a category the default ItemSelection is passed on as it is.
    const ItemSelection selection =
        scope.category ? categorySelection(report, *scope.category) : ItemSelection();
    // A fresh layout each pass, so both passes start on page 1 at the top.
    StatementLayout page(writer, painter, pageCount, header);

    page.paragraph(statementFont(16, true), QStringLiteral("Přehled smyčky"), mm(3));
    const QFont text = statementFont(9);
    page.paragraph(text, QStringLiteral("Program: %1").arg(header.programName));
    // The description line is left out when it is blank or only whitespace.
    if (!header.description.trimmed().isEmpty())
        page.paragraph(text, QStringLiteral("Popis: %1").arg(printableKey(header.description)));
    page.paragraph(text, QStringLiteral("Sestaveno: %1")
                             .arg(header.made.toString(QStringLiteral("d. M. yyyy  HH:mm"))));
    // Duration as minutes and seconds and as plain seconds with two decimals, the same two forms
    // as the window's heading line.
    page.paragraph(text,
                   QStringLiteral("Délka smyčky: %1  (%2 s)")
                       .arg(loopDurationText(report.duration), formatFixed(report.duration, 0, 2)));
    page.paragraph(text, QStringLiteral("Počet položek ve smyčce: %1").arg(report.entryCount));
    // With a scope the reader is told that the percentages still refer to the whole loop.
    if (scope.category)
        page.paragraph(text, QStringLiteral("Kategorie: %1 – podíly jsou podíly z celé smyčky")
                                 .arg(shownCategory(categoryName(*scope.category))));

    const QFont small = statementFont(7);
    // The heading is kept with the 22 mm timeline that follows it.
    page.heading(QStringLiteral("Časová osa smyčky"), mm(22));
    page.picture(mm(22), small, [&](QPainter& p, const QRectF& area) {
        drawLoopTimeline(p, area, report, selection);
    });
    page.paragraph(small,
                   scope.category
                       ? QStringLiteral("Pod pásem jsou vyznačeny položky exkluzivních "
                                        "skupin; položky jiných kategorií jsou šedé.")
                       : QStringLiteral("Pod pásem jsou vyznačeny položky exkluzivních skupin."));

    const double barRow = mm(5);
    // Each bar is its own 5 mm picture, so a long list can run over pages bar by bar; `full` is
    // computed once for the list, so bars on different pages share one scale.
    const auto bars = [&](const QString& title, const QList<ShareBar>& list) {
        page.heading(title, barRow);
        const double full = fullShareOf(list);
        for (qsizetype i = 0; i < list.size(); ++i) {
            // The lambda captures `i` by reference; that is sound only because picture() calls it
            // at once, inside this iteration.
            page.picture(barRow, small, [&](QPainter& p, const QRectF& area) {
                drawShareBars(p, area, list, i, 1, full);
            });
        }
    };
    bars(QStringLiteral("Podíl na vysílacím čase – položky"), itemShareBars(report, selection));
    // The name is kept in a local because categoryShareBars receives a pointer to it.
    const QString category = scope.category ? categoryName(*scope.category) : QString();
    bars(QStringLiteral("Podíl na vysílacím čase – kategorie"),
         categoryShareBars(report, scope.category ? &category : nullptr));

    for (const Table& table : statementTables(report, scope, selection))
        page.table(table);
    page.finish();
    return page.pages();
}

QString statementFailureText(const QString& path, const QString& reason)
{
    // Native separators show the path as the platform writes it; CR LF breaks the message into
    // lines.
    return QStringLiteral("Přehled smyčky se nepodařilo uložit do souboru\r\n%1\r\n(%2)")
        .arg(QDir::toNativeSeparators(path), reason);
}

} // namespace

// One flag per report item, set for the items whose category equals the name after categoryName.
// Example: item categories "A", "", "A" with category "A" give {true, false, true}; with the
// kUncategorised label, {false, true, false}.
ItemSelection categorySelection(const LoopReport& report, const QString& category)
{
    const QString name = categoryName(category);
    ItemSelection selection(size_t(report.items.size()), false);
    for (const ItemReportLine& line : report.items) {
        if (line.category == name && line.index >= 0 && line.index < report.items.size())
            selection[size_t(line.index)] = true;
    }
    return selection;
}

// Items without entries count too, since report.items holds every item of the project.
bool reportHasCategory(const LoopReport& report, const QString& category)
{
    const ItemSelection selection = categorySelection(report, category);
    return std::find(selection.begin(), selection.end(), true) != selection.end();
}

QString unknownCategoryMessage(const QString& category)
{
    return QStringLiteral("Kategorie \"%1\" nemá v projektu žádnou položku.").arg(category);
}

bool writeLoopStatementPdf(QIODevice& out, const LoopReport& report, const StatementHeader& header,
                           const StatementScope& scope)
{
    QPdfWriter writer(&out);
    // The resolution must be set before layout, since mm() and the font sizes assume kDpi units.
    writer.setResolution(kDpi);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(kMargin, kMargin, kMargin, kMargin),
                                     QPageLayout::Millimeter));
    writer.setTitle(QStringLiteral("Přehled smyčky – %1").arg(header.programName));
    writer.setCreator(QStringLiteral("Clipvane %1").arg(QStringLiteral(CLIPVANE_VERSION_TEXT)));
    // Measuring pass: no painter, page count unknown (0), used only for its returned total.
    const int pages = layOutStatement(writer, nullptr, 0, report, header, scope);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    // Drawing pass with the real total; success is whatever ending the painter reports.
    layOutStatement(writer, &painter, pages, report, header, scope);
    return painter.end();
}

Result<void> saveLoopStatementPdf(const LoopReport& report, const StatementHeader& header,
                                  const StatementScope& scope, const QString& path)
{
    // The whole PDF is built in memory first, so a document that cannot be made never touches the
    // file at `path`.
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    if (!writeLoopStatementPdf(buffer, report, header, scope))
        return Result<void>::failed(
            statementFailureText(path, QStringLiteral("dokument nelze vytvořit")));
    if (const Result<void> saved = saveFileAtomically(path, pdf); !saved)
        return Result<void>::failed(statementFailureText(path, saved.reason()));
    return {};
}

QImage renderLoopReportPicture(const LoopReport& report, const StatementScope& scope, int width)
{
    const ItemSelection selection =
        scope.category ? categorySelection(report, *scope.category) : ItemSelection();
    const QString category = scope.category ? categoryName(*scope.category) : QString();
    const QList<ShareBar> items = itemShareBars(report, selection);
    const QList<ShareBar> categories =
        categoryShareBars(report, scope.category ? &category : nullptr);
    // At most kMostPictureBars item bars; the rest are only counted in a note line. Every category
    // gets a bar.
    const qsizetype shownItems = std::min<qsizetype>(items.size(), kMostPictureBars);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(13);
    QFont bold = font;
    bold.setBold(true);
    const QFontMetricsF metrics(font);
    const int margin = 16;
    // One text line: the font's height rounded up plus 6 px of spacing.
    const int line = int(std::ceil(metrics.height())) + 6;
    const int timeline = 90;
    const int row = 20;
    const bool leftOut = shownItems < items.size();
    // The height adds up exactly the steps drawn below. Example: 3 items shown, none left out, 2
    // categories, line height L: 16 + L + 90 + 12 + L + 60 + 12 + L + 40 + 16 = 246 + 3L pixels.
    const int height = margin + line + timeline + 12 + line + int(shownItems) * row +
                       (leftOut ? line : 0) + 12 + line + int(categories.size()) * row + margin;

    QImage picture(width, height, QImage::Format_RGB32);
    // QImage is null when it cannot be allocated at this size; the caller reports that case.
    if (picture.isNull())
        return picture;
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setFont(font);
    const double inner = width - 2.0 * margin;
    double y = margin;
    // Draws bold at the baseline y + ascent, returns to the regular face, and moves y down one
    // line.
    const auto heading = [&](const QString& text) {
        painter.setFont(bold);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(margin, y + metrics.ascent()), text);
        painter.setFont(font);
        y += line;
    };
    heading(QStringLiteral("Časová osa smyčky"));
    drawLoopTimeline(painter, QRectF(margin, y, inner, timeline), report, selection);
    y += timeline + 12;
    heading(QStringLiteral("Podíl na vysílacím čase – položky"));
    drawShareBars(painter, QRectF(margin, y, inner, double(shownItems) * row), items, 0, shownItems,
                  fullShareOf(items));
    y += double(shownItems) * row;
    if (leftOut) {
        painter.setPen(Qt::black);
        painter.drawText(QPointF(margin, y + metrics.ascent()),
                         QStringLiteral("… a dalších %1 položek s menším podílem")
                             .arg(items.size() - shownItems));
        y += line;
    }
    y += 12;
    heading(QStringLiteral("Podíl na vysílacím čase – kategorie"));
    drawShareBars(painter, QRectF(margin, y, inner, double(categories.size()) * row), categories, 0,
                  categories.size(), fullShareOf(categories));
    painter.end();
    return picture;
}

Result<void> saveLoopReportPicture(const LoopReport& report, const StatementScope& scope,
                                   const QString& path)
{
    // Every failure becomes one message naming the path in native form, with the reason in
    // brackets.
    const auto failed = [&path](const QString& reason) {
        return Result<void>::failed(
            QStringLiteral("Obrázek přehledu smyčky se nepodařilo uložit do souboru\r\n%1\r\n(%2)")
                .arg(QDir::toNativeSeparators(path), reason));
    };
    const QImage picture = renderLoopReportPicture(report, scope);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The PNG is encoded into memory, so a failed encoding leaves any existing file untouched.
    QImageWriter writer(&buffer, "png");
    if (picture.isNull())
        return failed(QStringLiteral("obrázek by byl příliš velký"));
    // The writer's error text is converted with systemReasonFromText before being shown.
    if (!writer.write(picture))
        return failed(systemReasonFromText(writer.errorString()));
    if (const Result<void> saved = saveFileAtomically(path, png); !saved)
        return failed(saved.reason());
    return {};
}

} // namespace clipvane
