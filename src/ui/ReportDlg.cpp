/*
 * Shows a LoopReport in a resizable window with a heading, a timeline, share bars for items and
 * categories, the gaps of one item, and tables of items, categories and exclusive groups. The
 * constructor builds the controls from the template, with makeReportControl supplying the drawn
 * views, and ties them to anchors. onInitDialog then fills the texts and tables and hooks up two
 * choices: the scope drop list redraws the pictures through showScope, and the current item row
 * redraws the gaps through showGaps. Export writes a PDF statement for the chosen scope, or CSV
 * tables, depending on the file's extension.
 */
#include "ui/ReportDlg.h"

#include "library/FileProps.h"
#include "model/ProjectData.h"
#include "report/LoopReportText.h"
#include "report/LoopStatement.h"
#include "ui/Anchors.h"
#include "ui/ListCtrlEx.h"
#include "ui/LoopChartViews.h"
#include "ui/ScreenPlacement.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>

namespace clipvane {
namespace {

using CK = ControlKind;

// Positions are in dialog units. The Custom entries get their widgets from makeReportControl, and
// the three ListView entries are filled in onInitDialog.
constexpr ControlDesc kReportControls[] = {
    {ReportDlg::Heading, CK::Label, u"", 7, 7, 626, 8},
    {ReportDlg::Timeline, CK::Custom, u"", 7, 17, 626, 34},
    {-1, CK::Label, u"Podíl na vysílacím čase – položky", 7, 55, 300, 8},
    {ReportDlg::ItemBars, CK::Custom, u"", 7, 64, 310, 58},
    {-1, CK::Label, u"Podíl na vysílacím čase – kategorie", 323, 55, 300, 8},
    {ReportDlg::CategoryBars, CK::Custom, u"", 323, 64, 310, 58},
    {ReportDlg::GapsHeading, CK::Label, u"Rozestupy", 7, 126, 626, 8},
    {ReportDlg::Gaps, CK::Custom, u"", 7, 135, 626, 30},
    {-1, CK::Label, u"Položky", 7, 169, 200, 8},
    {ReportDlg::ItemList, CK::ListView, u"", 7, 178, 626, 100},
    {-1, CK::Label, u"Kategorie", 7, 283, 200, 8},
    {ReportDlg::CategoryList, CK::ListView, u"", 7, 292, 300, 84},
    {-1, CK::Label, u"Exkluzivní skupiny", 315, 283, 200, 8},
    {ReportDlg::GroupList, CK::ListView, u"", 315, 292, 318, 84},
    {-1, CK::Label, u"Výpis pro:", 7, 384, 40, 8},
    {ReportDlg::Scope, CK::DropList, u"", 48, 382, 180, 120},
    {ReportDlg::Export, CK::PushButton, u"Exportovat", 497, 382, 65, 14},
    {ReportDlg::Close, CK::DefaultButton, u"Zavřít", 568, 382, 65, 14},
};

// How the controls follow the dialog as it grows from the template's size, in template
// order: the pictures take the growth across (the share bars half of it each), and the
// share bars half of it down, to show more rows; the item table takes the other half
// down; the category and group tables keep their height at the bottom, side by side; the
// choice of the statement's scope stays at the bottom left, the buttons at the bottom
// right.
constexpr Anchor kReportAnchors[] = {
    {Across::Widen, Down::Keep},                     // heading
    {Across::Widen, Down::Keep},                     // timeline
    {Across::Keep, Down::Keep},                      // "... položky"
    {Across::HalfWiden, Down::HalfLengthen},         // item bars
    {Across::HalfMove, Down::Keep},                  // "... kategorie"
    {Across::HalfMoveHalfWiden, Down::HalfLengthen}, // category bars
    {Across::Widen, Down::HalfMove},                 // gaps heading
    {Across::Widen, Down::HalfMove},                 // gaps
    {Across::Keep, Down::HalfMove},                  // "Položky"
    {Across::Widen, Down::HalfMoveHalfLengthen},     // items
    {Across::Keep, Down::Move},                      // "Kategorie"
    {Across::HalfWiden, Down::Move},                 // categories
    {Across::HalfMove, Down::Move},                  // "Exkluzivní skupiny"
    {Across::HalfMoveHalfWiden, Down::Move},         // groups
    {Across::Keep, Down::Move},                      // "Výpis pro:"
    {Across::Keep, Down::Move},                      // scope
    {Across::Move, Down::Move},                      // "Exportovat"
    {Across::Move, Down::Move},                      // "Zavřít"
};
// Anchors are matched to controls by position, so adding, removing or reordering a control in
// kReportControls means doing the same here.
static_assert(std::size(kReportAnchors) == std::size(kReportControls),
              "every control of the report has its anchor");

constexpr DialogDesc kReportDesc{146, u"Přehled smyčky", 640, 402, u"MS Shell Dlg",
                                 8,   kReportControls};

// Returns the drawn views for the four Custom numbers, and the two bar charts share one type;
// every other number gets nullptr.
QWidget* makeReportControl(const ControlDesc& desc, QWidget* dialog)
{
    switch (desc.number) {
    case ReportDlg::Timeline:
        return new TimelineView(dialog);
    case ReportDlg::ItemBars:
    case ReportDlg::CategoryBars:
        return new ShareBarsView(dialog);
    case ReportDlg::Gaps:
        return new GapsView(dialog);
    default:
        return nullptr;
    }
}

// The background the loop list gives exclusive neighbours.
constexpr ListColour kExclusivePink = listColour(255, 224, 224);

// The cells of one row of a table, given to a display request.
void fillCell(ListCellRequest& request, const QStringList& cells)
{
    // Answers only a text request for a column this row has; otherwise the request's text is left
    // as it came.
    if ((request.parts & ListCellRequest::Text) && request.column >= 0 &&
        request.column < cells.size())
        request.text = cells.at(request.column);
}

// Columns and behaviour of one of the three read-only tables.
void setUpList(ListCtrlEx* list, const QList<ItemColumn>& columns)
{
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setShowGrid(true);
    list->horizontalHeader()->setSectionsClickable(false);
    // Columns go in the order of `columns`, which must match the order of the cells the row
    // callbacks produce, because fillCell picks a cell by column number.
    for (int column = 0; column < columns.size(); ++column) {
        const ItemColumn& definition = columns.at(column);
        list->insertColumn(column, definition.header, definition.alignment, definition.width);
    }
}

// The save dialog hands back the chosen filter as one of these strings, and askSaveFileName
// compares it with kCsvFilter to pick the extension.
const QString kPdfFilter = QStringLiteral("Výpis pro zadavatele – PDF (*.pdf)");
const QString kCsvFilter = QStringLiteral("Tabulky – CSV (*.csv)");

// The desktop's save dialog offering both forms; a name typed without an extension gets
// the chosen form's.
QString askSaveFileName(QWidget* parent, const QString& caption, const QString& suggestedPath)
{
    // A suggestion ending in .csv, in any case, preselects the CSV filter; otherwise PDF comes
    // first.
    const bool csvFirst = suggestedPath.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    QString filter = csvFirst ? kCsvFilter : kPdfFilter;
    QString path = QFileDialog::getSaveFileName(
        parent, caption, suggestedPath, kPdfFilter + QStringLiteral(";;") + kCsvFilter, &filter);
    // Only a name with no suffix at all gets one. With the CSV filter chosen, "prehled" becomes
    // "prehled.csv", while "prehled.v2" stays as typed and is later written as a PDF.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += filter == kCsvFilter ? QStringLiteral(".csv") : QStringLiteral(".pdf");
    return path;
}

} // namespace

const DialogDesc& ReportDlg::templateDesc()
{
    return kReportDesc;
}

ReportDlg::ReportDlg(const LoopReport& report, const QString& suggestedPath, UserPrompt* prompt,
                     QWidget* parent)
    : MyCDialog(kReportDesc, parent, makeReportControl), m_report(report),
      m_suggestedPath(suggestedPath), m_chooseSaveFile(&askSaveFileName)
{
    if (prompt)
        setPrompt(prompt);
    // The template's size is the least; the tables take whatever it grows by.
    m_anchors.add(dialogTemplate(), kReportAnchors);
    // The size at this point is the template's, so it is both the anchors' starting point and the
    // least size the window can be dragged to.
    m_anchors.setBaseSize(size());
    makeResizable(this, size());
    keepOnScreen(this);
    // Export passes m_header to the PDF writer as it stands at the moment of export.
    m_header.made = QDateTime::currentDateTime();
    connect(control<QAbstractButton>(Export), &QAbstractButton::clicked, this,
            [this] { exportReport(); });
}

void ReportDlg::onInitDialog()
{
    control<QLabel>(Heading)->setText(loopReportHeading(m_report));
    control<GapsView>(Gaps)->setReport(&m_report);

    // The statement covers the whole loop or one category; the pictures show the same.
    auto* scope = control<QComboBox>(Scope);
    // Entry 0 stands for the whole loop and carries no data. Each category entry carries its raw
    // name, so the uncategorised entry has an empty name as its data, which chosenCategory still
    // tells apart from the whole loop.
    scope->addItem(QStringLiteral("celou smyčku"));
    for (const CategoryReportLine& line : m_report.categories)
        scope->addItem(line.name.isEmpty() ? kUncategorised : printableKey(line.name), line.name);
    connect(scope, &QComboBox::currentIndexChanged, this, [this] { showScope(); });
    // Called once by hand because the first addItem already made entry 0 current before the signal
    // was connected, so no change signal will come for it.
    showScope();

    auto* items = control<ListCtrlEx>(ItemList);
    setUpList(items, itemReportColumns());
    // The row count is fixed here; the callback looks rows up in m_report.items by number and
    // skips any row out of range.
    items->attachRows(&m_report.items, int(m_report.items.size()),
                      [](const QList<ItemReportLine>& lines, ListCellRequest& request) {
                          if (request.row >= 0 && request.row < lines.size())
                              fillCell(request, itemReportCells(lines.at(request.row)));
                      });
    // A cleared current row arrives as an invalid index and becomes -1, which showGaps turns into
    // the plain heading with no item.
    connect(
        items->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current) { showGaps(current.isValid() ? current.row() : -1); });

    auto* categories = control<ListCtrlEx>(CategoryList);
    setUpList(categories, categoryReportColumns());
    categories->attachRows(&m_report.categories, int(m_report.categories.size()),
                           [](const QList<CategoryReportLine>& lines, ListCellRequest& request) {
                               if (request.row < 0 || request.row >= lines.size())
                                   return;
                               QStringList cells = categoryReportCells(lines.at(request.row));
                               // Files without a category, named as the statistics of the project
                               // name them.
                               if (cells.first().isEmpty())
                                   cells.first() = kUncategorised;
                               fillCell(request, cells);
                           });

    auto* groups = control<ListCtrlEx>(GroupList);
    setUpList(groups, groupReportColumns());
    groups->attachRows(
        &m_report.groups, int(m_report.groups.size()),
        [](const QList<GroupReportLine>& lines, ListCellRequest& request) {
            if (request.row >= 0 && request.row < lines.size())
                fillCell(request, groupReportCells(lines.at(request.row), ReportCellForm::Window));
        },
        [](const QList<GroupReportLine>& lines, int row, int, ListColour&, ListColour& background,
           quint32&) {
            // A row turns pink only while groupNeedsAttention holds for its group; other rows keep
            // the list's background.
            if (row >= 0 && row < lines.size() && groupNeedsAttention(lines.at(row)))
                background = kExclusivePink;
        });
}

void ReportDlg::resizeEvent(QResizeEvent* event)
{
    MyCDialog::resizeEvent(event);
    m_anchors.place(size());
}

std::optional<QString> ReportDlg::chosenCategory() const
{
    const auto* scope = control<QComboBox>(Scope);
    // Index 0 is the whole loop and -1 means an empty list; both mean no category.
    if (scope->currentIndex() <= 0)
        return std::nullopt;
    return scope->currentData().toString();
}

void ReportDlg::showScope()
{
    const std::optional<QString> category = chosenCategory();
    const ItemSelection selection =
        category ? categorySelection(m_report, *category) : ItemSelection();
    control<TimelineView>(Timeline)->setReport(&m_report, selection);
    control<ShareBarsView>(ItemBars)->setBars(itemShareBars(m_report, selection));
    // The category bars get the chosen name by pointer, or nullptr for the whole loop.
    control<ShareBarsView>(CategoryBars)
        ->setBars(categoryShareBars(m_report, category ? &*category : nullptr));
}

void ReportDlg::showGaps(int row)
{
    // A row outside the item list, such as -1, gives the gaps view -1 and a heading without a file
    // name.
    const bool shown = row >= 0 && row < m_report.items.size();
    control<GapsView>(Gaps)->setItem(shown ? row : -1);
    control<QLabel>(GapsHeading)
        ->setText(
            shown ? QStringLiteral("Rozestupy – %1").arg(printableKey(m_report.items.at(row).path))
                  : QStringLiteral("Rozestupy"));
}

void ReportDlg::exportReport()
{
    // m_chooseSaveFile starts as askSaveFileName; an empty path ends the export with nothing
    // written.
    const QString path =
        m_chooseSaveFile(this, QStringLiteral("Exportovat přehled smyčky"), m_suggestedPath);
    if (path.isEmpty())
        return;
    Result<void> saved;
    // The extension alone picks the form, in any case: "x.CSV" writes every CSV table, and any
    // other name writes the PDF statement for the scope currently chosen in the drop list.
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        saved = saveLoopReportCsv(m_report, path, ReportCsvTables::All);
    } else {
        StatementScope scope;
        scope.category = chosenCategory();
        saved = saveLoopStatementPdf(m_report, m_header, scope, path);
    }
    if (!saved)
        prompt().tell(saved.reason(), QStringLiteral("Chyba"), PromptIcon::Error);
}

} // namespace clipvane
