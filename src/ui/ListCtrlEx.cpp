#include "ui/ListCtrlEx.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

namespace clipvane {

namespace {

QColor toQColor(ListColour colour)
{
    return QColor::fromRgb(colour & 0x00FFFFFFu);
}

// The height of a row: one line of the list's font and a little air.
int rowHeightFor(const QFontMetrics& metrics)
{
    return metrics.height() + 4;
}

// One cell's paint: the display hook answers text and image in one call.
class CellPaint {
public:
    CellPaint(const ListCtrlExModel& model, const QModelIndex& index) : m_model(model)
    {
        m_model.beginCellPaint(index.row(), index.column());
    }
    ~CellPaint() { m_model.endCellPaint(); }
    CellPaint(const CellPaint&) = delete;
    CellPaint& operator=(const CellPaint&) = delete;

private:
    const ListCtrlExModel& m_model;
};

// Paints every cell as the owner's drawing hook says: its colours over the list's own,
// an emphasis font, or a bar cell. Without a hook, or with a hook that keeps the default
// colours and style 0, a cell looks exactly as the plain item delegate would draw it.
class ListCtrlExDelegate : public QStyledItemDelegate {
public:
    ListCtrlExDelegate(ListCtrlEx* list, ListCtrlExModel* model)
        : QStyledItemDelegate(list), m_list(list), m_model(model)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const CellPaint cellPaint(*m_model, index);
        const ListCellLook look = m_model->cellLook(index.row(), index.column());
        const quint32 kind = look.style & 0xFFu;
        if (kind == ListCellBar) {
            paintBarCell(painter, option, index, look);
            return;
        }
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        if (look.text != kListDefaultColour)
            cell.palette.setColor(QPalette::Text, toQColor(look.text));
        if (look.background != kListDefaultColour)
            cell.backgroundBrush = toQColor(look.background);
        if (const QFont* font = m_list->emphasisFont(kind)) {
            cell.font = *font;
            cell.fontMetrics = QFontMetrics(*font);
        }
        const QWidget* widget = option.widget ? option.widget : m_list;
        widget->style()->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    }

private:
    // A bar cell: the part n/d of the cell (from its left edge) filled with the bar colour
    // and the cell's text centred over it.
    void paintBarCell(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index, const ListCellLook& look) const
    {
        QRect cell = option.rect;
        if (cell.isEmpty())
            return;
        const QPalette& palette = option.palette;
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        QColor textColour;
        QColor barColour;
        if (selected && m_list->hasFocus()) {
            textColour = palette.color(QPalette::Active, QPalette::HighlightedText);
            barColour = palette.color(QPalette::Active, QPalette::Highlight);
        } else if (selected) {
            textColour = palette.color(QPalette::Text);
            barColour = palette.color(QPalette::Button);
        } else {
            textColour = look.text == kListDefaultColour ? palette.color(QPalette::Text)
                                                         : toQColor(look.text);
            barColour = look.background == kListDefaultColour ? palette.color(QPalette::Base)
                                                              : toQColor(look.background);
        }

        // One pixel off at the left and at the bottom keeps the grid lines visible.
        cell.adjust(1, 0, 0, -1);
        if (cell.isEmpty())
            return;
        painter->save();
        painter->setClipRect(cell);
        painter->fillRect(cell, selected ? barColour : palette.color(QPalette::Base));
        const quint32 numerator = (look.style >> 16) & 0xFFu;
        const quint32 denominator = (look.style >> 24) & 0xFFu;
        if (numerator != 0 && denominator != 0) {
            const int filled = static_cast<int>(double(cell.width()) * numerator / denominator);
            painter->fillRect(QRect(cell.left(), cell.top(), filled, cell.height()), barColour);
        }
        painter->setPen(textColour);
        painter->setFont(option.font);
        painter->drawText(cell.adjusted(1, 1, -1, -1), Qt::AlignCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

    ListCtrlEx* m_list;
    ListCtrlExModel* m_model;
};

} // namespace

ListCtrlEx::ListCtrlEx(QWidget* parent) : QTableView(parent), m_model(new ListCtrlExModel(this))
{
    setModel(m_model);
    setItemDelegate(new ListCtrlExDelegate(this, m_model));
    // A report list: whole rows are selected, cells are never edited, grid lines on, no
    // row numbers, and Tab leaves the list instead of walking its cells.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(rowHeightFor(fontMetrics()));
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
}

void ListCtrlEx::insertColumn(int column, const QString& header, Qt::Alignment alignment, int width)
{
    column = qBound(0, column, static_cast<int>(m_model->columns().size()));
    m_model->insertColumn(column, ListColumn{header, width, alignment});
    // The header reads whole: a narrower column is widened to its title.
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader());
    const int title = horizontalHeader()->fontMetrics().horizontalAdvance(header) + 2 * margin + 4;
    setColumnWidth(column, std::max(width, title));
}

void ListCtrlEx::insertColumns(std::span<const ItemColumn> columns)
{
    // The widths were chosen for a font six pixels wide on average: they grow with the
    // font the list shows (never below the width given), so that what a cell shows fits.
    const int average = std::max(fontMetrics().averageCharWidth(), 6);
    const int cellMargins =
        2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 8;
    for (const ItemColumn& column : columns) {
        int width = column.width * average / 6;
        if (!column.sample.isEmpty())
            width = std::max(width, fontMetrics().horizontalAdvance(column.sample) + cellMargins);
        insertColumn(m_model->columnCount(), column.header, column.alignment, width);
    }
}

void ListCtrlEx::setReportStyle(const QList<QIcon>& images, QAbstractItemView::SelectionMode mode)
{
    setImageList(images);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(mode);
    setShowGrid(true);
    horizontalHeader()->setSectionsClickable(false);
}

void ListCtrlEx::setImageList(const QList<QIcon>& icons)
{
    m_model->setImageList(icons);
}

void ListCtrlEx::attachRows(int count, ListDisplayHook displayHook, ListDrawHook drawHook)
{
    if (drawHook) {
        // Created once from the list's font as it is now, kept for the life of the list.
        for (std::size_t i = 0; i < m_fonts.size(); ++i) {
            if (m_fonts[i])
                continue;
            QFont emphasis = font();
            switch (i) {
            case 0:
                emphasis.setWeight(QFont::Bold);
                break;
            case 1:
                emphasis.setItalic(true);
                break;
            case 2:
                emphasis.setUnderline(true);
                break;
            default:
                emphasis.setStrikeOut(true);
                break;
            }
            m_fonts[i] = emphasis;
        }
    }
    // The columns keep their widths as they are now (the user may have resized them):
    // attaching resets the model, and a reset must not undo what the user did.
    QList<int> widths;
    for (int column = 0; column < m_model->columns().size(); ++column)
        widths.append(columnWidth(column));
    m_model->attachRows(count, std::move(displayHook), std::move(drawHook));
    for (int column = 0; column < widths.size(); ++column)
        setColumnWidth(column, widths.at(column));
}

void ListCtrlEx::setRowCount(int count)
{
    m_model->setRowCount(count);
}

void ListCtrlEx::deselectAll()
{
    QItemSelectionModel* selection = selectionModel();
    if (!selection->hasSelection())
        return;
    setUpdatesEnabled(false);
    selection->clearSelection();
    setUpdatesEnabled(true);
    viewport()->repaint();
}

void ListCtrlEx::changeEvent(QEvent* event)
{
    // Rows are as high as a line of the list's font, whichever font it is given later.
    if (event->type() == QEvent::FontChange)
        verticalHeader()->setDefaultSectionSize(rowHeightFor(fontMetrics()));
    QTableView::changeEvent(event);
}

const QFont* ListCtrlEx::emphasisFont(quint32 style) const
{
    if (style < ListCellBold || style > ListCellStrikeOut)
        return nullptr;
    const std::optional<QFont>& font = m_fonts[static_cast<std::size_t>(style - 1)];
    return font ? &*font : nullptr;
}

QModelIndex ListCtrlEx::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if (cursorAction == MoveHome || cursorAction == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(cursorAction, modifiers);
}

} // namespace clipvane
