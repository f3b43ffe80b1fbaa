// The report list: hooks asked only for existing rows and once per cell and paint, the
// project list as a real owner, selection clearing without needless repaints, bar cells,
// emphasis fonts, default looks, column widths and row heights that follow the user.

#include "library/LibraryBrowser.h"
#include "ui/ListCtrlEx.h"

#include "Builders.h"
#include "model/ProjectData.h"
#include "model/ProjectItemDisplay.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTest>

using namespace clipvane;

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // Counts every Paint event seen by the watched object. The count is never reset, so each test
    // installs a fresh counter.
    int paints = 0;

protected:
    // The filter only counts. The base class returns false, so the event still goes on to the
    // viewport and is painted as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// The project item list's display hook, as the main window wires it.
void projectDisplay(const ProjectData& project, ListCellRequest& request)
{
    // Rows outside the project leave the request unanswered, so a row count that lags behind the
    // items cannot read past the end.
    if (request.row < 0 || request.row >= project.items.size())
        return;
    const PrjInfoTAG& item = project.items.at(request.row);
    // request.parts says which answers the list wants. Text and image are filled only when asked,
    // each from the item helpers for that column.
    if (request.parts & ListCellRequest::Text)
        request.text = itemCellText(item, request.column);
    if (request.parts & ListCellRequest::Image)
        request.image = itemCellIcon(item, request.column);
}

// Each column is added at the current column count, so columns appear in itemColumns order with
// their header, alignment and width.
void addProjectColumns(ListCtrlEx& list)
{
    for (const ItemColumn& column : itemColumns())
        list.insertColumn(list.model()->columnCount(), column.header, column.alignment,
                          column.width);
}

// Three rows: a video with a category and a picture, each with their own properties, and
// broken.mkv with none. Their icons are checked as coming from the image list.
ProjectData sampleProject()
{
    ProjectData project;
    project.appendItem(test::makeItem(QStringLiteral("spring\\intro.avi"), 12.5, 3, 2, 1,
                                      test::videoProps(12.5, QStringLiteral("Reklama"))));
    project.appendItem(
        test::makeItem(QStringLiteral("logo.png"), 8.0, 1, 0, 0, test::pictureProps()));
    project.appendItem(test::makeItem(QStringLiteral("broken.mkv"), 5.0));
    return project;
}

// Four solid 16 by 16 icons in different colours, so each image index from 0 to 3 gives a visibly
// different picture.
QList<QIcon> fourIcons()
{
    QList<QIcon> icons;
    for (const QColor& colour :
         {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue), QColor(Qt::yellow)}) {
        QPixmap pixmap(16, 16);
        pixmap.fill(colour);
        icons.append(QIcon(pixmap));
    }
    return icons;
}

// Gives the widget a fixed size and waits until it is exposed, so paint and geometry checks run on
// a shown, laid-out widget. A failed QVERIFY here only leaves this helper, but the failure is
// still recorded.
void showAndWait(QWidget& widget)
{
    widget.resize(500, 200);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
}

} // namespace

class TestListCtrlEx : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void adapterPassesModelTester();
    void hooksNeverCalledWithoutRows();
    void projectListShowsItemColumns();
    void longTextIsCutToCapacity();
    void deselectAll_data();
    void deselectAll();
    void barCell_data();
    void barCell();
    void emphasisFontsCreatedOnce();
    void defaultColoursGiveThePlainLook_data();
    void defaultColoursGiveThePlainLook();
    void hookBackgroundColourIsPainted();
    void setRowCountKeepsScrollPosition();
    void displayHookRunsOncePerCellAndPaint();
    void attachKeepsColumnWidths();
    void rowHeightFollowsFont();
    void homeAndEndGoToTheFirstAndLastRow();
    void columnsFitTheirTitlesAndCells();
};

// The tester watches the model from before any column exists. It checks each change signal while
// rows grow from 3 to 4, shrink to 2, are invalidated past their count, and are attached again
// with 0 and then 2 rows.
void TestListCtrlEx::adapterPassesModelTester()
{
    ProjectData project = sampleProject();
    ListCtrlEx list;
    QAbstractItemModelTester tester(list.model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    addProjectColumns(list);
    list.setImageList(fourIcons());
    list.attachRows(&project, int(project.items.size()), projectDisplay);

    // The owner gains an item first, and the list learns of it only through setRowCount.
    project.appendItem(test::makeItem(QStringLiteral("more.jpg"), 4.0));
    list.setRowCount(int(project.items.size()));
    // Two removals from the front leave two items.
    project.removeItemAt(0);
    project.removeItemAt(0);
    list.setRowCount(int(project.items.size()));
    // The range 0 to 10 goes past the two rows, and the model must still satisfy the tester.
    list.invalidateRows(0, 10);
    // Attaching with no hooks, first with no rows and then with all of them, swaps the rows
    // without the tester complaining.
    list.attachRows(&project, 0);
    list.attachRows(&project, int(project.items.size()));
}

// Every path that could ask for cells (show, repaint, grab, deselectAll, selectAll) runs with zero
// rows, and neither hook may be called once.
void TestListCtrlEx::hooksNeverCalledWithoutRows()
{
    ProjectData project;
    int displayCalls = 0;
    int drawCalls = 0;
    ListCtrlEx list;
    addProjectColumns(list);
    list.attachRows(
        &project, 0,
        [&](const ProjectData& rows, ListCellRequest& request) {
            ++displayCalls;
            projectDisplay(rows, request);
        },
        [&](const ProjectData&, int, int, ListColour&, ListColour&, quint32&) { ++drawCalls; });
    showAndWait(list);
    list.viewport()->repaint();
    list.grab();
    list.deselectAll();
    list.selectAll();

    QCOMPARE(list.model()->rowCount(), 0);
    // Asking for a cell past the last row gives an empty QVariant, not a call to the display hook.
    QVERIFY(!list.model()->data(list.model()->index(0, 0)).isValid());
    QCOMPARE(displayCalls, 0);
    QCOMPARE(drawCalls, 0);
}

// Headers, widths, alignments, texts and icons of the project list must all come from itemColumns
// and the display hook.
void TestListCtrlEx::projectListShowsItemColumns()
{
    const ProjectData project = sampleProject();
    ListCtrlEx list;
    addProjectColumns(list);
    list.setImageList(fourIcons());
    list.attachRows(&project, int(project.items.size()), projectDisplay);
    const QAbstractItemModel* model = list.model();

    QCOMPARE(model->columnCount(), kItemColumnCount);
    for (int column = 0; column < kItemColumnCount; ++column) {
        const ItemColumn& expected = itemColumns().at(std::size_t(column));
        QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), expected.header);
        QCOMPARE(list.columnWidth(column), expected.width);
        // Only the horizontal alignment bits are compared, so any vertical bits the model adds do
        // not matter, both in the header and in the cells.
        const int alignment =
            model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
        QCOMPARE(alignment & Qt::AlignHorizontal_Mask, int(expected.alignment));
        QCOMPARE(model->data(model->index(0, column), Qt::TextAlignmentRole).toInt() &
                     Qt::AlignHorizontal_Mask,
                 int(expected.alignment));
    }
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->data(model->index(0, 0)).toString(), QStringLiteral("spring\\intro.avi"));
    // Column 6 shows the category given in the video's properties.
    QCOMPARE(model->data(model->index(0, 6)).toString(), QStringLiteral("Reklama"));
    QCOMPARE(model->data(model->index(1, 0)).toString(), QStringLiteral("logo.png"));

    // Icons in any column, from the image list: video, picture, not valid; none elsewhere.
    QVERIFY(model->data(model->index(0, 0), Qt::DecorationRole).canConvert<QIcon>());
    QVERIFY(model->data(model->index(1, 0), Qt::DecorationRole).canConvert<QIcon>());
    QVERIFY(model->data(model->index(2, 0), Qt::DecorationRole).canConvert<QIcon>());
    // Column 3 gets no icon from the hook, so the decoration role is empty there.
    QVERIFY(!model->data(model->index(0, 3), Qt::DecorationRole).isValid());

    // The owner's data is read again on every request: nothing is cached by the list.
    const_cast<ProjectData&>(project).items[1].PATH = QStringLiteral("renamed.png");
    QCOMPARE(model->data(model->index(1, 0)).toString(), QStringLiteral("renamed.png"));
}

// Each column is at least as wide as its declared width and as its title plus 8 pixels, measured
// with the list's own font metrics.
void TestListCtrlEx::columnsFitTheirTitlesAndCells()
{
    // The given widths are the least; a title or a cell such as "2  (143)" reads whole in
    // the font the list shows.
    ListCtrlEx library;
    library.insertColumns(libraryColumns());
    ListCtrlEx items;
    items.insertColumns(itemColumns());
    const auto fits = [](const ListCtrlEx& list, int column, const QString& text) {
        // The check adds 8 pixels to the text's horizontal advance as a margin.
        return list.columnWidth(column) >= list.fontMetrics().horizontalAdvance(text) + 8;
    };
    for (int column = 0; column < kLibraryColumnCount; ++column) {
        QVERIFY(library.columnWidth(column) >= libraryColumns().at(size_t(column)).width);
        QVERIFY(fits(library, column, libraryColumns().at(size_t(column)).header));
    }
    for (int column = 0; column < kItemColumnCount; ++column)
        QVERIFY(items.columnWidth(column) >= itemColumns().at(size_t(column)).width);
    // Library column 6 must also hold a cell text such as Kategorie, not only its title.
    QVERIFY(fits(library, 6, QStringLiteral("Kategorie")));
    // Items column 2 must hold a cell shaped like 2  (143), with its two spaces and parentheses.
    QVERIFY(fits(items, 2, QStringLiteral("2  (143)")));
}

// With single selection, End moves both the current row and the selection to the last row (2), and
// Home moves them to the first row (0).
void TestListCtrlEx::homeAndEndGoToTheFirstAndLastRow()
{
    const ProjectData project = sampleProject();
    ListCtrlEx list;
    addProjectColumns(list);
    list.setReportStyle(fourIcons(), QAbstractItemView::SingleSelection);
    list.attachRows(&project, int(project.items.size()), projectDisplay);
    list.show();
    list.setFocus();
    // Starting at the middle row means each key has a row to move to.
    list.setCurrentIndex(list.model()->index(1, 0));
    QTest::keyClick(&list, Qt::Key_End);
    QCOMPARE(list.currentIndex().row(), 2);
    QCOMPARE(list.selectionModel()->selectedRows().value(0).row(), 2);
    QTest::keyClick(&list, Qt::Key_Home);
    QCOMPARE(list.currentIndex().row(), 0);
    QCOMPARE(list.selectionModel()->selectedRows().value(0).row(), 0);
}

void TestListCtrlEx::longTextIsCutToCapacity()
{
    // The a's fill all but the last two units below kListTextCapacity, so the two-unit character
    // sits at positions kListTextCapacity - 2 and kListTextCapacity - 1.
    const QString longText = QString(kListTextCapacity - 2, QLatin1Char('a')) +
                             QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("tail");
    ListCtrlEx list;
    list.insertColumn(0, QStringLiteral("A"), Qt::AlignLeft, 100);
    // This overload takes only a row count and a hook with no owner. The hook answers the same
    // long text for any cell.
    list.attachRows(1, [&](ListCellRequest& request) { request.text = longText; });
    // The cut falls between the two halves of a surrogate pair, so the pair goes entirely.
    QCOMPARE(list.model()->data(list.model()->index(0, 0)).toString(),
             QString(kListTextCapacity - 2, QLatin1Char('a')));
}

void TestListCtrlEx::deselectAll_data()
{
    QTest::addColumn<QList<int>>("selectedRows");
    QTest::newRow("nothing selected") << QList<int>{};
    QTest::newRow("one row") << QList<int>{1};
    QTest::newRow("two rows") << QList<int>{0, 2};
}

// deselectAll must clear the selection. When rows were selected, it must repaint before it
// returns. When nothing was selected, it must not repaint, then or later.
void TestListCtrlEx::deselectAll()
{
    QFETCH(QList<int>, selectedRows);
    const ProjectData project = sampleProject();
    ListCtrlEx list;
    addProjectColumns(list);
    list.attachRows(&project, int(project.items.size()), projectDisplay);
    showAndWait(list);
    for (int row : selectedRows)
        list.selectionModel()->select(list.model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(list.selectionModel()->hasSelection(), !selectedRows.isEmpty());
    // Paints caused by the selecting are flushed before the counter is installed, so they are not
    // counted.
    QCoreApplication::processEvents();

    PaintCounter counter;
    list.viewport()->installEventFilter(&counter);
    list.deselectAll();
    // A repaint, when there is one, has happened before deselectAll returns.
    const int paintsDuringCall = counter.paints;
    // In the empty case, counter.paints is read after this flush as well, so a repaint scheduled
    // for later would also fail the test.
    QCoreApplication::processEvents();

    QVERIFY(!list.selectionModel()->hasSelection());
    if (selectedRows.isEmpty()) {
        QCOMPARE(counter.paints, 0);
    } else {
        QVERIFY(paintsDuringCall > 0);
    }
}

// filled is numerator / denominator times (cellWidth - 1), truncated and capped at cellWidth - 1.
// For example, 11 pixels give 10 usable and 2/3 of 10 is 6.67, so 6. For 255/1 on 21 pixels, the
// bar is capped at 20.
void TestListCtrlEx::barCell_data()
{
    QTest::addColumn<int>("cellWidth");
    QTest::addColumn<int>("numerator");
    QTest::addColumn<int>("denominator");
    QTest::addColumn<int>("filled");
    QTest::newRow("quarter of 101 pixels") << 101 << 1 << 4 << 25;
    QTest::newRow("no numerator") << 101 << 0 << 4 << 0;
    QTest::newRow("no denominator") << 101 << 1 << 0 << 0;
    QTest::newRow("whole") << 101 << 4 << 4 << 100;
    QTest::newRow("truncated, not rounded") << 11 << 2 << 3 << 6;
    QTest::newRow("above one stays in its cell") << 21 << 255 << 1 << 20;
}

// The delegate paints straight into an image larger than the cell and pre-filled with an outside
// colour. The middle row of pixels is then counted by colour.
void TestListCtrlEx::barCell()
{
    QFETCH(int, cellWidth);
    QFETCH(int, numerator);
    QFETCH(int, denominator);
    QFETCH(int, filled);
    const QColor barColour(200, 0, 0);
    const QColor windowColour(Qt::white);
    const QColor outside(0, 0, 200);

    ListCtrlEx list;
    list.insertColumn(0, QStringLiteral("Podíl"), Qt::AlignLeft, cellWidth);
    list.attachRows(
        1, [](ListCellRequest&) {},
        [&](int, int, ListColour&, ListColour& background, quint32& style) {
            background = listColour(barColour.red(), barColour.green(), barColour.blue());
            style = listBarStyle(quint8(numerator), quint8(denominator));
        });

    const int height = 20;
    QImage image(cellWidth + 10, height + 10, QImage::Format_RGB32);
    image.fill(outside);
    QStyleOptionViewItem option;
    option.initFrom(&list);
    // The window colour is set as Base, so the unfilled part of the cell shows it and can be told
    // apart from the bar and from the outside.
    option.palette.setColor(QPalette::Base, windowColour);
    option.rect = QRect(0, 0, cellWidth, height);
    option.widget = &list;
    {
        QPainter painter(&image);
        list.itemDelegate()->paint(&painter, option, list.model()->index(0, 0));
    }

    const int y = height / 2;
    int barPixels = 0;
    int windowPixels = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        if (pixel == barColour)
            ++barPixels;
        else if (pixel == windowColour)
            ++windowPixels;
    }
    QCOMPARE(barPixels, filled);
    // Bar and window pixels add up to cellWidth - 1 because the left column is given up. With 101
    // pixels and a quarter, that is 25 + 75.
    QCOMPARE(windowPixels, cellWidth - 1 - filled);
    // The cell gives up its left column and its bottom row of pixels.
    QCOMPARE(image.pixelColor(0, y), outside);
    // The bottom row of the cell keeps the outside colour, while the row just above it is painted.
    QCOMPARE(image.pixelColor(cellWidth / 2, height - 1), outside);
    QVERIFY(image.pixelColor(cellWidth / 2, height - 2) != outside);
}

// Emphasis fonts exist only once a drawing hook is attached. There is one font for each style from
// Bold to StrikeOut, copying the family and size the list had then, with just one attribute set.
void TestListCtrlEx::emphasisFontsCreatedOnce()
{
    const auto keepLook = [](int, int, ListColour&, ListColour&, quint32&) {};
    ListCtrlEx list;
    QFont original = list.font();
    original.setPointSize(10);
    list.setFont(original);

    // A display hook alone makes no emphasis fonts.
    list.attachRows(0, [](ListCellRequest&) {});
    QVERIFY(list.emphasisFont(ListCellBold) == nullptr);

    // The display hook is left empty, and keepLook changes nothing, but its presence is enough to
    // make the fonts.
    list.attachRows(0, {}, keepLook);
    QVERIFY(list.emphasisFont(ListCellNormal) == nullptr);
    QVERIFY(list.emphasisFont(ListCellBar) == nullptr);
    // The loop checks every value from ListCellBold to ListCellStrikeOut. Each must have a font,
    // with exactly its own attribute set.
    for (quint32 style = ListCellBold; style <= ListCellStrikeOut; ++style) {
        const QFont* font = list.emphasisFont(style);
        QVERIFY(font != nullptr);
        QCOMPARE(font->family(), original.family());
        QCOMPARE(font->pointSize(), 10);
        QCOMPARE(font->bold(), style == ListCellBold);
        QCOMPARE(font->italic(), style == ListCellItalic);
        QCOMPARE(font->underline(), style == ListCellUnderline);
        QCOMPARE(font->strikeOut(), style == ListCellStrikeOut);
    }
    const QFont* boldBefore = list.emphasisFont(ListCellBold);

    // A second attach with a drawing hook keeps the fonts made the first time.
    QFont larger = original;
    larger.setPointSize(20);
    list.setFont(larger);
    list.attachRows(0, {}, keepLook);
    // The same pointer comes back, so no font was rebuilt for the 20-point list font, and the
    // sizes stay at 10.
    QCOMPARE(list.emphasisFont(ListCellBold), boldBefore);
    for (quint32 style = ListCellBold; style <= ListCellStrikeOut; ++style)
        QCOMPARE(list.emphasisFont(style)->pointSize(), 10);
}

// Only the low byte picks an emphasis. Style 0 and an unknown 5 look plain. Bar bits with the low
// byte cleared also look plain, while Bold and StrikeOut must differ.
void TestListCtrlEx::defaultColoursGiveThePlainLook_data()
{
    QTest::addColumn<quint32>("style");
    QTest::addColumn<bool>("plainLook");
    QTest::newRow("style 0") << quint32(ListCellNormal) << true;
    QTest::newRow("unknown low byte") << quint32(5) << true;
    // Masking with ~0xFF keeps the bar's share bits but clears the low byte that would mark a bar.
    QTest::newRow("bar bits without bar style") << (listBarStyle(1, 2) & ~0xFFu) << true;
    QTest::newRow("bold") << quint32(ListCellBold) << false;
    QTest::newRow("struck out") << quint32(ListCellStrikeOut) << false;
}

// A list drawn by the stock QStyledItemDelegate is the reference. The hooked list must look pixel
// for pixel the same exactly when the style is plain.
void TestListCtrlEx::defaultColoursGiveThePlainLook()
{
    QFETCH(quint32, style);
    QFETCH(bool, plainLook);
    const ProjectData project = sampleProject();
    int drawCalls = 0;
    ListCtrlEx plain;
    ListCtrlEx hooked;
    for (ListCtrlEx* list : {&plain, &hooked}) {
        addProjectColumns(*list);
        list->setImageList(fourIcons());
        list->resize(600, 150);
    }
    // The reference is the toolkit's own item delegate on the same rows.
    plain.setItemDelegate(new QStyledItemDelegate(&plain));
    plain.attachRows(&project, int(project.items.size()), projectDisplay);
    hooked.attachRows(&project, int(project.items.size()), projectDisplay,
                      [&](const ProjectData&, int, int, ListColour& text, ListColour& background,
                          quint32& cellStyle) {
                          // The list offers its own colours; leaving them keeps its look.
                          QCOMPARE(text, kListDefaultColour);
                          QCOMPARE(background, kListDefaultColour);
                          QCOMPARE(cellStyle, quint32(ListCellNormal));
                          cellStyle = style;
                          ++drawCalls;
                      });
    // Both lists select row 1, so the selection highlight is part of the comparison.
    for (ListCtrlEx* list : {&plain, &hooked})
        list->selectRow(1);

    const QImage plainImage = plain.grab().toImage();
    const QImage hookedImage = hooked.grab().toImage();
    // At least one hook call shows the style was applied. Otherwise the equality would say
    // nothing.
    QVERIFY(drawCalls > 0);
    QCOMPARE(hookedImage == plainImage, plainLook);
}

// A background set by the hook for row 0 is painted, and row 1, which the hook leaves alone, shows
// the palette's Base colour.
void TestListCtrlEx::hookBackgroundColourIsPainted()
{
    const ProjectData project = sampleProject();
    const ListColour highlight = listColour(255, 255, 192);
    ListCtrlEx list;
    addProjectColumns(list);
    list.resize(600, 150);
    list.attachRows(
        &project, int(project.items.size()), projectDisplay,
        [&](const ProjectData&, int row, int, ListColour&, ListColour& background, quint32&) {
            if (row == 0)
                background = highlight;
        });
    const QImage image = list.grab().toImage();
    // Far right in the wide left-aligned "Soubor" column, where no text reaches.
    const QRect firstRow = list.visualRect(list.model()->index(0, 0));
    const QRect secondRow = list.visualRect(list.model()->index(1, 0));
    // visualRect is in viewport coordinates while grab covers the whole widget, so the viewport's
    // offset inside the frame and header is added.
    const QPoint offset = list.viewport()->mapTo(&list, QPoint(0, 0));
    // The sample point is 3 pixels inside the right edge of column 0 and halfway down the row.
    const QPoint inFirst = offset + QPoint(firstRow.right() - 3, firstRow.center().y());
    const QPoint inSecond = offset + QPoint(secondRow.right() - 3, secondRow.center().y());
    QCOMPARE(image.pixelColor(inFirst), QColor(255, 255, 192));
    QCOMPARE(image.pixelColor(inSecond), list.palette().color(QPalette::Base));
}

// Growing the row count to 250 and shrinking it to 180 keeps the scroll bar value. Row 100, still
// below 180, stays selected.
void TestListCtrlEx::setRowCountKeepsScrollPosition()
{
    ListCtrlEx list;
    list.insertColumn(0, QStringLiteral("Řádek"), Qt::AlignLeft, 100);
    list.attachRows(200,
                    [](ListCellRequest& request) { request.text = QString::number(request.row); });
    list.resize(200, 150);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.selectRow(100);
    // Scrolling row 100 to the top makes the scroll bar value nonzero, so keeping it means
    // something.
    list.scrollTo(list.model()->index(100, 0), QAbstractItemView::PositionAtTop);
    const int scrolled = list.verticalScrollBar()->value();
    QVERIFY(scrolled > 0);

    list.setRowCount(250);
    QCOMPARE(list.verticalScrollBar()->value(), scrolled);
    list.setRowCount(180);
    QCOMPARE(list.verticalScrollBar()->value(), scrolled);
    QVERIFY(list.selectionModel()->isRowSelected(100));
    QCOMPARE(list.model()->rowCount(), 180);
}

void TestListCtrlEx::displayHookRunsOncePerCellAndPaint()
{
    // A paint asks for a cell's text and for its image; the owner's hook answers both in
    // one call, for plain cells and bar cells alike.
    QMap<QPair<int, int>, int> calls;
    QList<int> parts;
    ListCtrlEx list;
    list.insertColumn(0, QStringLiteral("Soubor"), Qt::AlignLeft, 120);
    list.insertColumn(1, QStringLiteral("Podíl"), Qt::AlignLeft, 80);
    list.setImageList(fourIcons());
    list.attachRows(
        3,
        [&](ListCellRequest& request) {
            ++calls[{request.row, request.column}];
            parts.append(request.parts);
            request.text = QStringLiteral("%1/%2").arg(request.row).arg(request.column);
            // The image index equals the row (0 to 2), which stays within the four icons.
            request.image = request.row;
        },
        [](int, int column, ListColour&, ListColour&, quint32& style) {
            if (column == 1)
                style = listBarStyle(1, 2);
        });
    list.resize(300, 150);
    list.grab();

    // Three rows by two columns give six cells, and each must have been asked for.
    QCOMPARE(calls.size(), 6);
    for (auto it = calls.cbegin(); it != calls.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(QStringLiteral("row %1, column %2: %3 calls")
                                                 .arg(it.key().first)
                                                 .arg(it.key().second)
                                                 .arg(it.value())));
    // Each request asks for text and image together, never one part alone.
    for (int asked : parts)
        QCOMPARE(asked, ListCellRequest::Text | ListCellRequest::Image);
}

// Attaching again keeps a width the user dragged, and a column the user left alone keeps its
// declared width.
void TestListCtrlEx::attachKeepsColumnWidths()
{
    const ProjectData project = sampleProject();
    ListCtrlEx list;
    addProjectColumns(list);
    list.attachRows(&project, int(project.items.size()), projectDisplay);
    showAndWait(list);
    // The user drags the border of the second column.
    const int resized = itemColumns().at(1).width + 37;
    list.horizontalHeader()->resizeSection(1, resized);

    // The owner attaches again (a new folder, a new project).
    list.attachRows(&project, 0);
    list.attachRows(&project, int(project.items.size()));
    QCOMPARE(list.columnWidth(1), resized);
    QCOMPARE(list.columnWidth(0), itemColumns().at(0).width);
}

void TestListCtrlEx::rowHeightFollowsFont()
{
    QFont larger = QApplication::font();
    larger.setPointSize(larger.pointSize() * 2);
    // A list made in a window of the larger font from the start is the reference.
    QWidget window;
    window.setFont(larger);
    // The reference list gets the larger font through its parent window from the start.
    auto* reference = new ListCtrlEx(&window);
    reference->insertColumn(0, QStringLiteral("A"), Qt::AlignLeft, 100);
    reference->attachRows(2, [](ListCellRequest&) {});

    ListCtrlEx list;
    list.insertColumn(0, QStringLiteral("A"), Qt::AlignLeft, 100);
    list.attachRows(2, [](ListCellRequest&) {});
    const int before = list.rowHeight(0);
    list.setFont(larger);
    // Changing the font after attaching must raise the row height to match the reference list.
    QVERIFY(list.rowHeight(0) > before);
    QCOMPARE(list.rowHeight(1), reference->rowHeight(1));
}

// QTEST_MAIN creates the QApplication that fonts, painting and clipboard-free widget tests need,
// then runs each slot.
QTEST_MAIN(TestListCtrlEx)
#include "tst_listctrlex.moc"
