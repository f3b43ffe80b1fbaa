/*
 * Answers each view's data call by asking the owner's hooks on demand, and keeps only the row
 * count, the two hooks, the columns and the icon list. A request carries the cell, the parts
 * wanted and a text capacity; the display hook fills it, and requestCell trims the text and drops
 * the image when those parts were not asked for. Between beginCellPaint and endCellPaint the cell
 * being painted is cached, so its DisplayRole and DecorationRole lookups share one hook call.
 * Every change of columns, icons or rows clears that cache.
 */
#include "ui/ListCtrlExModel.h"

#include "platform/FixedText.h"

namespace clipvane {

ListCtrlExModel::ListCtrlExModel(QObject* parent) : QAbstractTableModel(parent) {}

void ListCtrlExModel::insertColumn(int column, const ListColumn& definition)
{
    // Out-of-range positions are clamped: with 3 columns, 7 appends at 3 and -2 inserts at 0.
    column = qBound(0, column, static_cast<int>(m_columns.size()));
    // The cached cell's column index may now name a different column.
    m_paintedCell.reset();
    beginInsertColumns(QModelIndex(), column, column);
    m_columns.insert(column, definition);
    endInsertColumns();
}

void ListCtrlExModel::setImageList(const QList<QIcon>& icons)
{
    m_icons = icons;
    m_paintedCell.reset();
    // Only the decoration role changes. The guard is needed because with no rows or no columns
    // index(m_count - 1, ...) would be invalid.
    if (m_count > 0 && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(m_count - 1, columnCount() - 1),
                           {Qt::DecorationRole});
}

void ListCtrlExModel::attachRows(int count, ListDisplayHook displayHook, ListDrawHook drawHook)
{
    beginResetModel();
    m_paintedCell.reset();
    if (displayHook)
        m_displayHook = std::move(displayHook);
    if (drawHook)
        m_drawHook = std::move(drawHook);
    // A negative count is treated as zero rows.
    m_count = qMax(0, count);
    endResetModel();
}

void ListCtrlExModel::setRowCount(int count)
{
    count = qMax(0, count);
    m_paintedCell.reset();
    if (count > m_count) {
        // Rows are only ever added or removed at the end, so indexes below the old count keep
        // their meaning for the view.
        beginInsertRows(QModelIndex(), m_count, count - 1);
        m_count = count;
        endInsertRows();
    } else if (count < m_count) {
        beginRemoveRows(QModelIndex(), count, m_count - 1);
        m_count = count;
        endRemoveRows();
    }
    // With zero rows last is -1, so invalidateRows returns without emitting anything.
    invalidateRows(0, m_count - 1);
}

ListCellRequest ListCtrlExModel::requestCell(int row, int column, int parts) const
{
    ListCellRequest request;
    request.row = row;
    request.column = column;
    request.parts = parts;
    // Outside the rows or columns, or without a hook, the request comes back as created: empty
    // text and image -1.
    if (!hasRow(row) || column < 0 || column >= m_columns.size() || !m_displayHook)
        return request;
    m_displayHook(request);
    // The buffer a hook writes into has a fixed size; a longer text is cut here.
    request.text = (parts & ListCellRequest::Text)
                       ? cutText(request.text, qMax(0, request.textCapacity - 1))
                       : QString();
    if (!(parts & ListCellRequest::Image))
        request.image = -1;
    return request;
}

ListCellLook ListCtrlExModel::cellLook(int row, int column) const
{
    ListCellLook look;
    if (!hasRow(row) || column < 0 || column >= m_columns.size() || !m_drawHook)
        return look;
    // The hook edits the defaults in place; a hook that touches nothing leaves the list's own
    // colours and style 0.
    m_drawHook(row, column, look.text, look.background, look.style);
    return look;
}

void ListCtrlExModel::invalidateRows(int first, int last)
{
    m_paintedCell.reset();
    first = qMax(0, first);
    // The range is clipped to existing rows. With 10 rows, (-5, 100) becomes 0..9.
    last = qMin(last, m_count - 1);
    if (first > last || m_columns.isEmpty())
        return;
    Q_EMIT dataChanged(index(first, 0), index(last, columnCount() - 1));
}

void ListCtrlExModel::beginCellPaint(int row, int column) const
{
    m_paintedCell = requestCell(row, column, ListCellRequest::Text | ListCellRequest::Image);
}

void ListCtrlExModel::endCellPaint() const
{
    m_paintedCell.reset();
}

ListCellRequest ListCtrlExModel::cellFor(int row, int column, int parts) const
{
    // The cache is used only for the very cell being painted. Any other cell gets a fresh request
    // for just the parts asked.
    if (m_paintedCell && m_paintedCell->row == row && m_paintedCell->column == column)
        return *m_paintedCell;
    return requestCell(row, column, parts);
}

int ListCtrlExModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

int ListCtrlExModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant ListCtrlExModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return cellFor(index.row(), index.column(), ListCellRequest::Text).text;
    case Qt::DecorationRole: {
        const int image = cellFor(index.row(), index.column(), ListCellRequest::Image).image;
        // An index of -1, or one past the icon list, shows no icon.
        if (image < 0 || image >= m_icons.size())
            return QVariant();
        return m_icons.at(image);
    }
    case Qt::TextAlignmentRole:
        // Every cell is vertically centred, whatever horizontal alignment its column was given.
        return static_cast<int>(m_columns.at(index.column()).alignment | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QVariant ListCtrlExModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and unknown sections fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        return m_columns.at(section).header;
    case Qt::TextAlignmentRole:
        return static_cast<int>(m_columns.at(section).alignment | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

Qt::ItemFlags ListCtrlExModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Cells are selectable but never editable.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace clipvane
