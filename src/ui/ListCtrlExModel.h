#pragma once
// ListCtrlExModel: the table model behind ListCtrlEx. It stores no rows: every cell text
// and icon comes from the owner's display hook when a view asks for it, and the cell
// colours and style from the owner's drawing hook while a cell is painted. The model
// also keeps the list's columns (header text, width, alignment) and its small image list.
// The one thing it holds on to is the cell being painted, so that the hook runs once per
// cell and paint although a paint asks for the text and the image separately.

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>

#include <functional>
#include <optional>

namespace clipvane {

// Colours exchanged with a drawing hook: 0x00RRGGBB (the top byte is ignored), or
// kListDefaultColour to keep the list's own colour. Pure black is therefore written
// 0x00000000, never 0xFF000000.
using ListColour = quint32;
inline constexpr ListColour kListDefaultColour = 0xFF000000u;

constexpr ListColour listColour(int red, int green, int blue)
{
    return (ListColour(red & 0xFF) << 16) | (ListColour(green & 0xFF) << 8) |
           ListColour(blue & 0xFF);
}

// The low byte of a cell style; bits 16-23 and 24-31 hold a bar cell's numerator and
// denominator. Any other low byte draws the cell as ListCellNormal.
enum ListCellStyle : quint32 {
    ListCellNormal = 0,
    ListCellBold = 1,
    ListCellItalic = 2,
    ListCellUnderline = 3,
    ListCellStrikeOut = 4,
    ListCellBar = 200,
};

constexpr quint32 listBarStyle(quint8 numerator, quint8 denominator)
{
    return ListCellBar | (quint32(numerator) << 16) | (quint32(denominator) << 24);
}

// The largest text a display hook may give a cell, terminator included (as a fixed
// text buffer would have it); longer texts are cut to one character less.
inline constexpr int kListTextCapacity = 260;

// One display request: which cell and which parts are wanted. The hook fills `text`
// (at most textCapacity - 1 characters) and `image` (an index of the small image list,
// -1 for none) and leaves both untouched for rows it does not have.
struct ListCellRequest {
    enum Part : int { Text = 0x1, Image = 0x2 };
    int row = 0;
    int column = 0;
    int parts = 0;
    int textCapacity = kListTextCapacity;
    QString text;
    int image = -1;
};

// The hooks as the model calls them: each is a lambda that reaches its owner's rows
// itself (ListCtrlEx::attachRows binds a typed hook to its rows).
using ListDisplayHook = std::function<void(ListCellRequest& request)>;
using ListDrawHook = std::function<void(int row, int column, ListColour& textColour,
                                        ListColour& backgroundColour, quint32& style)>;

// What a cell looks like according to the drawing hook (the list's defaults without one).
struct ListCellLook {
    ListColour text = kListDefaultColour;
    ListColour background = kListDefaultColour;
    quint32 style = ListCellNormal;
};

struct ListColumn {
    QString header;
    int width = 0;
    Qt::Alignment alignment = Qt::AlignLeft;
};

class ListCtrlExModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ListCtrlExModel(QObject* parent = nullptr);

    // Columns are set up once, before the rows are attached.
    void insertColumn(int column, const ListColumn& definition);
    const QList<ListColumn>& columns() const { return m_columns; }
    void setImageList(const QList<QIcon>& icons);

    // Stores each hook that is given (an empty hook keeps the previous one), then resets
    // the model to `count` rows.
    void attachRows(int count, ListDisplayHook displayHook, ListDrawHook drawHook);
    // Changes the count in place: rows are added or taken at the end, so a view keeps its
    // scroll position and the selection of the remaining rows; every remaining row is
    // reported changed because the owner's data behind them may have moved.
    void setRowCount(int count);
    int count() const { return m_count; }
    bool hasDrawHook() const { return static_cast<bool>(m_drawHook); }

    // Asks the display hook for one cell; an empty cell outside the rows or without hook.
    ListCellRequest requestCell(int row, int column, int parts) const;
    // Asks the drawing hook for one cell; the list's defaults outside the rows or without
    // hook.
    ListCellLook cellLook(int row, int column) const;
    // Repaints rows first..last after the owner changed their data.
    void invalidateRows(int first, int last);

    // From beginCellPaint to endCellPaint, the text and the image of that one cell come
    // from a single display request (both parts asked at once). Any change of the rows,
    // the columns or the image list ends it.
    void beginCellPaint(int row, int column) const;
    void endCellPaint() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    bool hasRow(int row) const { return row >= 0 && row < m_count; }
    // The painted cell's request when it is that cell, else a new request for `parts`.
    ListCellRequest cellFor(int row, int column, int parts) const;

    int m_count = 0;
    ListDisplayHook m_displayHook;
    ListDrawHook m_drawHook;
    QList<ListColumn> m_columns;
    QList<QIcon> m_icons;
    mutable std::optional<ListCellRequest> m_paintedCell;
};

} // namespace clipvane
