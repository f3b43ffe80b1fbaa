#pragma once
// ListCtrlEx: the report list used for every table of the application (library files,
// project items, programs, generated loop). It keeps no rows of its own: its owner
// attaches its rows with a row count, a display hook that gives the text and
// icon of any cell on demand, and a drawing hook that chooses each cell's colours and
// style (an emphasis font or a bar) while the list paints. A change of the owner's data
// shows as soon as the affected rows are repainted.

#include "library/ListColumns.h"
#include "ui/ListCtrlExModel.h"

#include <QFont>
#include <QTableView>

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>

namespace clipvane {

// A display hook and a drawing hook as the owner writes them: with its rows, typed.
template <class Rows>
using ListRowsDisplayHook = std::function<void(const Rows& rows, ListCellRequest& request)>;
template <class Rows>
using ListRowsDrawHook =
    std::function<void(const Rows& rows, int row, int column, ListColour& textColour,
                       ListColour& backgroundColour, quint32& style)>;

class ListCtrlEx : public QTableView {
    Q_OBJECT
public:
    explicit ListCtrlEx(QWidget* parent = nullptr);

    // Columns are created before the rows are attached; `column` beyond the last appends.
    void insertColumn(int column, const QString& header, Qt::Alignment alignment, int width);
    // Appends the columns of a table, left to right.
    void insertColumns(std::span<const ItemColumn> columns);
    // The look the report lists of the application share: the small image list, whole
    // rows selected, grid lines, and headers that do not sort.
    void setReportStyle(const QList<QIcon>& images, QAbstractItemView::SelectionMode mode);
    // The small image list the display hook's image indexes refer to.
    void setImageList(const QList<QIcon>& icons);

    // Binds each hook that is given to `rows` (an empty hook keeps the previous one, with
    // the rows it was bound to); the hooks receive the rows with their own type. With a
    // drawing hook the emphasis fonts that do not exist yet are created from the list's
    // font. Then the list shows `count` rows from the top; the columns keep the widths
    // they have (as the user may have resized them). `rows` must outlive the list's use
    // of the hooks.
    template <class Rows>
    void attachRows(const Rows* rows, int count,
                    std::type_identity_t<ListRowsDisplayHook<Rows>> displayHook = {},
                    std::type_identity_t<ListRowsDrawHook<Rows>> drawHook = {})
    {
        ListDisplayHook display;
        if (displayHook && rows)
            display = [rows, hook = std::move(displayHook)](ListCellRequest& request) {
                hook(*rows, request);
            };
        ListDrawHook draw;
        if (drawHook && rows)
            draw = [rows, hook = std::move(drawHook)](int row, int column, ListColour& text,
                                                      ListColour& background, quint32& style) {
                hook(*rows, row, column, text, background, style);
            };
        attachRows(count, std::move(display), std::move(draw));
    }
    // The same for hooks that reach their rows through what they capture.
    void attachRows(int count, ListDisplayHook displayHook = {}, ListDrawHook drawHook = {});
    // The owner's array changed size: the list keeps its scroll position.
    void setRowCount(int count);
    int rowCount() const { return m_model->count(); }
    // The owner changed rows first..last in place.
    void invalidateRows(int first, int last) { m_model->invalidateRows(first, last); }

    // Clears the selection and repaints the whole list at once; without a selected row it
    // does nothing, not even a repaint.
    void deselectAll();

    // Emphasis font 1 (bold), 2 (italic), 3 (underlined) or 4 (struck out); none until a
    // drawing hook has been attached. Each differs from the list's font in that one
    // attribute and is kept for the life of the list.
    const QFont* emphasisFont(quint32 style) const;

    ListCtrlExModel* listModel() const { return m_model; }

protected:
    void changeEvent(QEvent* event) override;
    // Home and End go to the first and last row, as in a list (a table would go to the
    // first and last column of the row).
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;

private:
    ListCtrlExModel* m_model;
    std::array<std::optional<QFont>, 4> m_fonts;
};

// Answers a display request for one row from the text and the image of each of its
// cells (`imageOf` gives NoIcon to leave the cell's image as the list set it).
template <class TextOf, class ImageOf>
void answerCell(ListCellRequest& request, const TextOf& textOf, const ImageOf& imageOf)
{
    if (request.parts & ListCellRequest::Text)
        request.text = textOf(request.column);
    if (request.parts & ListCellRequest::Image) {
        const int image = imageOf(request.column);
        if (image != NoIcon)
            request.image = image;
    }
}

} // namespace clipvane
