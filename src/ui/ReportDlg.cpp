#include "ui/ReportDlg.h"

#include "model/LoopReportText.h"
#include "model/ProjectData.h"
#include "ui/Anchors.h"
#include "ui/ListCtrlEx.h"
#include "ui/ScreenPlacement.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>

namespace clipvane {
namespace {

using CK = ControlKind;

constexpr ControlDesc kReportControls[] = {
    {ReportDlg::Heading, CK::Label, u"", 7, 7, 626, 8},
    {-1, CK::Label, u"Položky", 7, 20, 200, 8},
    {ReportDlg::ItemList, CK::ListView, u"", 7, 30, 626, 190},
    {-1, CK::Label, u"Kategorie", 7, 226, 200, 8},
    {ReportDlg::CategoryList, CK::ListView, u"", 7, 236, 300, 140},
    {-1, CK::Label, u"Exkluzivní skupiny", 315, 226, 200, 8},
    {ReportDlg::GroupList, CK::ListView, u"", 315, 236, 318, 140},
    {ReportDlg::Export, CK::PushButton, u"Exportovat", 497, 382, 65, 14},
    {ReportDlg::Close, CK::DefaultButton, u"Zavřít", 568, 382, 65, 14},
};

// How the controls follow the dialog as it grows from the template's size, in template
// order: the item table takes the whole growth across and half of it down; the category
// and group tables below it share the other half and the width, side by side; the
// buttons stay at the bottom right.
constexpr Anchor kReportAnchors[] = {
    {Across::Widen, Down::Keep},                             // heading
    {Across::Keep, Down::Keep},                              // "Položky"
    {Across::Widen, Down::HalfLengthen},                     // items
    {Across::Keep, Down::HalfMove},                          // "Kategorie"
    {Across::HalfWiden, Down::HalfMoveHalfLengthen},         // categories
    {Across::HalfMove, Down::HalfMove},                      // "Exkluzivní skupiny"
    {Across::HalfMoveHalfWiden, Down::HalfMoveHalfLengthen}, // groups
    {Across::Move, Down::Move},                              // "Exportovat"
    {Across::Move, Down::Move},                              // "Zavřít"
};
static_assert(std::size(kReportAnchors) == std::size(kReportControls),
              "every control of the report has its anchor");

constexpr DialogDesc kReportDesc{146, u"Přehled smyčky", 640, 402, u"MS Shell Dlg",
                                 8,   kReportControls};

// The background the loop list gives exclusive neighbours.
constexpr ListColour kExclusivePink = listColour(255, 224, 224);

// The cells of one row of a table, given to a display request.
void fillCell(ListCellRequest& request, const QStringList& cells)
{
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
    for (int column = 0; column < columns.size(); ++column) {
        const ItemColumn& definition = columns.at(column);
        list->insertColumn(column, definition.header, definition.alignment, definition.width);
    }
}

QString askSaveFileName(QWidget* parent, const QString& caption, const QString& suggestedPath)
{
    return QFileDialog::getSaveFileName(parent, caption, suggestedPath,
                                        QStringLiteral("CSV (*.csv)"));
}

} // namespace

const DialogDesc& ReportDlg::templateDesc()
{
    return kReportDesc;
}

ReportDlg::ReportDlg(const LoopReport& report, const QString& suggestedCsvPath, UserPrompt* prompt,
                     QWidget* parent)
    : MyCDialog(kReportDesc, parent), m_report(report), m_suggestedCsvPath(suggestedCsvPath),
      m_chooseSaveFile(&askSaveFileName)
{
    if (prompt)
        setPrompt(prompt);
    // The template's size is the least; the tables take whatever it grows by.
    m_anchors.add(dialogTemplate(), kReportAnchors);
    m_anchors.setBaseSize(size());
    makeResizable(this, size());
    keepOnScreen(this);
    connect(control<QAbstractButton>(Export), &QAbstractButton::clicked, this,
            [this] { exportCsv(); });
}

void ReportDlg::onInitDialog()
{
    control<QLabel>(Heading)->setText(loopReportHeading(m_report));

    auto* items = control<ListCtrlEx>(ItemList);
    setUpList(items, itemReportColumns());
    items->attachRows(&m_report.items, int(m_report.items.size()),
                      [](const void* rows, ListCellRequest& request) {
                          const auto& lines = *static_cast<const QList<ItemReportLine>*>(rows);
                          if (request.row >= 0 && request.row < lines.size())
                              fillCell(request, itemReportCells(lines.at(request.row)));
                      });

    auto* categories = control<ListCtrlEx>(CategoryList);
    setUpList(categories, categoryReportColumns());
    categories->attachRows(&m_report.categories, int(m_report.categories.size()),
                           [](const void* rows, ListCellRequest& request) {
                               const auto& lines =
                                   *static_cast<const QList<CategoryReportLine>*>(rows);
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
        [](const void* rows, ListCellRequest& request) {
            const auto& lines = *static_cast<const QList<GroupReportLine>*>(rows);
            if (request.row >= 0 && request.row < lines.size())
                fillCell(request, groupReportCells(lines.at(request.row), ReportCellForm::Window));
        },
        [](const void* rows, int row, int, ListColour&, ListColour& background, quint32&) {
            const auto& lines = *static_cast<const QList<GroupReportLine>*>(rows);
            if (row >= 0 && row < lines.size() && groupNeedsAttention(lines.at(row)))
                background = kExclusivePink;
        });
}

void ReportDlg::resizeEvent(QResizeEvent* event)
{
    MyCDialog::resizeEvent(event);
    m_anchors.place(size());
}

void ReportDlg::exportCsv()
{
    const QString path =
        m_chooseSaveFile(this, QStringLiteral("Exportovat přehled smyčky"), m_suggestedCsvPath);
    if (path.isEmpty())
        return;
    QString error;
    if (!saveLoopReportCsv(m_report, path, &error, ReportCsvTables::All))
        prompt().tell(error, QStringLiteral("Chyba"), PromptIcon::Error);
}

} // namespace clipvane
