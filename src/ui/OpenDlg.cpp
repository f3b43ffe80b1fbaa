#include "ui/OpenDlg.h"

#include "library/FileSystem.h"
#include "store/ProgramStore.h"
#include "ui/Anchors.h"
#include "ui/Icons.h"
#include "ui/ListCtrlEx.h"
#include "ui/MessageBoxPrompt.h"
#include "ui/ProgramTree.h"
#include "ui/ScreenPlacement.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QTransform>
#include <QTreeWidget>

namespace clipvane {
namespace {

using CK = ControlKind;
namespace CS = ControlStyle;

// The template carries English texts; the initialisation puts the Czech ones in.
constexpr ControlDesc kOpenControls[] = {
    {OpenDlg::SearchLabel, CK::Label, u"Search", 7, 9, 30, 8},
    {OpenDlg::SearchEdit, CK::Edit, u"", 40, 7, 130, 14},
    {OpenDlg::List, CK::ListView, u"", 152, 28, 318, 214},
    {OpenDlg::FolderLabel, CK::Label, u"Folders", 7, 30, 100, 8},
    {OpenDlg::Tree, CK::TreeView, u"", 7, 40, 140, 202},
    {1, CK::DefaultButton, u"Open", 300, 250, 50, 14},
    {OpenDlg::Delete, CK::PushButton, u"Delete", 360, 250, 50, 14},
    {2, CK::PushButton, u"Cancel", 420, 250, 50, 14},
    {OpenDlg::StartSearch, CK::IconButton, u"Hledat ve všech adresářích", 174, 4, 18, 18},
    {OpenDlg::EndSearch, CK::IconButton, u"Ukončit hledání", 195, 7, 14, 14, CS::Hidden},
};

// How the controls follow the dialog as it grows from the template's size, in template
// order: the program list takes the room both ways, the tree takes the height, the three
// buttons stay at the bottom right and the search row stays where it is.
constexpr Anchor kOpenAnchors[] = {
    {Across::Keep, Down::Keep},      // "Hledat"
    {Across::Keep, Down::Keep},      // search edit
    {Across::Widen, Down::Lengthen}, // program list
    {Across::Keep, Down::Keep},      // "Adresáře"
    {Across::Keep, Down::Lengthen},  // tree
    {Across::Move, Down::Move},      // "Otevřít"
    {Across::Move, Down::Move},      // "Smazat"
    {Across::Move, Down::Move},      // "Zpět"
    {Across::Keep, Down::Keep},      // start search
    {Across::Keep, Down::Keep},      // end search
};
static_assert(std::size(kOpenAnchors) == std::size(kOpenControls),
              "every control of the open dialog has its anchor");

// The images of the program list; BlankImage keeps a name without the project icon in
// line with those that have it.
enum ProgramImage { SortImage = 0, ProjectImage = 2, WindowsImage = 3, BlankImage = 4 };

QList<QIcon> programListImages()
{
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    return programImageList() << QIcon(blank);
}

// The list's header: the sorted column shows the sort image at the right of its text.
class ProgramListHeader final : public QHeaderView {
public:
    explicit ProgramListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

    void setSortedSection(int section)
    {
        m_sorted = section;
        viewport()->update();
    }
    int sortedSection() const { return m_sorted; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        if (logicalIndex != m_sorted || !model())
            return;
        const int size = std::min(16, rect.height() - 2);
        const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
        const QString text = model()->headerData(logicalIndex, Qt::Horizontal).toString();
        const int x = std::min(rect.left() + margin + fontMetrics().horizontalAdvance(text) + 4,
                               rect.right() - size - 1);
        const QRect target(x, rect.top() + (rect.height() - size) / 2, size, size);
        if (!rect.contains(target))
            return;
        // The arrow points the way the column runs: names upwards (A first), dates
        // downwards (newest first).
        const QPixmap arrow = programImageList().value(SortImage).pixmap(target.size());
        painter->drawPixmap(target, logicalIndex == 1 ? arrow.transformed(QTransform().scale(1, -1))
                                                      : arrow);
    }

private:
    int m_sorted = -1;
};

} // namespace

const DialogDesc& OpenDlg::templateDesc()
{
    static const DialogDesc desc{8100, u"Open program", 477, 271, u"MS Sans Serif",
                                 8,    kOpenControls};
    return desc;
}

OpenDlg::OpenDlg(const QString& rootFolder, Shell& shell, QWidget* parent)
    : MyCDialog(templateDesc(), parent), root(rootFolder), m_shell(shell)
{
    askDelete = [this](const QString& text, const QString& caption) {
        return MessageBoxPrompt(this).ask(text, caption, PromptIcon::Warning, Answer::No);
    };
    // The template's size is the least; the list and the tree take whatever it grows by.
    m_anchors.add(dialogTemplate(), kOpenAnchors);
    m_anchors.setBaseSize(size());
    makeResizable(this, size());
    keepOnScreen(this);

    auto* header = new ProgramListHeader(list());
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    list()->setHorizontalHeader(header);
    connect(header, &QHeaderView::sectionClicked, this, &OpenDlg::sortByColumn);
    connect(list(), &QAbstractItemView::doubleClicked, this, [this] { openSelected(); });
    connect(control<QTreeWidget>(Tree), &QTreeWidget::itemSelectionChanged, this,
            &OpenDlg::onTreeSelectionChanged);
    connect(control<QPushButton>(Delete), &QPushButton::clicked, this, &OpenDlg::deleteSelected);
    connect(control<QPushButton>(StartSearch), &QPushButton::clicked, this, &OpenDlg::startSearch);
    connect(control<QPushButton>(EndSearch), &QPushButton::clicked, this, &OpenDlg::endSearch);
}

ListCtrlEx* OpenDlg::list() const
{
    return control<ListCtrlEx>(List);
}

void OpenDlg::onInitDialog()
{
    setWindowTitle(QStringLiteral("Otevřít program"));
    control<QLabel>(FolderLabel)->setText(QStringLiteral("Adresáře"));
    control<QPushButton>(1)->setText(QStringLiteral("Otevřít"));
    control<QPushButton>(2)->setText(QStringLiteral("Zpět"));
    control<QLabel>(SearchLabel)->setText(QStringLiteral("Hledat"));
    control<QPushButton>(Delete)->setText(QStringLiteral("Smazat"));

    auto* start = control<QPushButton>(StartSearch);
    start->setIcon(resourceIcon(143));
    start->setIconSize(QSize(24, 24));
    auto* end = control<QPushButton>(EndSearch);
    end->setIcon(resourceIcon(133));
    end->setIconSize(QSize(16, 16));

    ListCtrlEx* programs = list();
    programs->setImageList(programListImages());
    programs->setSelectionMode(QAbstractItemView::SingleSelection);
    // The column widths were chosen for a dialog font six pixels wide on average; they
    // grow with the font shown here, so that a date still fits its column.
    const int fontWidth = dialogTemplate().units().baseWidth();
    const auto width = [fontWidth](int pixels) { return pixels * std::max(fontWidth, 6) / 6; };
    programs->insertColumn(NameColumn, QStringLiteral("Název programu"), Qt::AlignLeft, width(150));
    programs->insertColumn(DateColumn, QStringLiteral("Datum"), Qt::AlignLeft, width(100));
    programs->insertColumn(DescriptionColumn, QStringLiteral("Popis"), Qt::AlignLeft, width(370));
    // Every cell keeps the list's own colours: no drawing hook.
    programs->attachRows(
        &programList(), 0, [](const ProgramList& listed, ListCellRequest& request) {
            if (request.row < 0 || request.row >= listed.count())
                return;
            const ProgramInfoTAG& program = listed.items[request.row];
            switch (request.column) {
            case NameColumn:
                request.text = program.name;
                request.image = program.hasProject == 1 ? ProjectImage : BlankImage;
                break;
            case DateColumn:
                request.text = programDateText(program);
                break;
            case DescriptionColumn:
                // A cell shows one line: the lines of a description follow one another.
                request.text = program.description.str();
                request.text.replace(QLatin1String("\r\n"), QLatin1String(" "));
                request.text.replace(QLatin1Char('\n'), QLatin1Char(' '));
                request.text.replace(QLatin1Char('\r'), QLatin1Char(' '));
                if (program.multiWindow == 1)
                    request.image = WindowsImage;
                break;
            default:
                break;
            }
        });

    currentFolder = root;
    relDir.clear();
    buildProgramTree(programDirs(), root);
    // Selecting the root node lists the root's programs.
    fillProgramTree(control<QTreeWidget>(Tree), programDirs());
    sortByColumn(DateColumn);
    selectRow(0);

    bindText(SearchEdit, searchText);
    loadControls();
}

void OpenDlg::resizeEvent(QResizeEvent* event)
{
    MyCDialog::resizeEvent(event);
    m_anchors.place(size());
}

void OpenDlg::onBoundChange(int ctrlId)
{
    if (ctrlId == SearchEdit && searchMode == 0)
        typeAhead();
}

void OpenDlg::onTreeSelectionChanged()
{
    if (!m_selectingFolder)
        refreshProgramList();
}

void OpenDlg::selectFolder(int index)
{
    m_selectingFolder = true;
    selectProgramDirNode(control<QTreeWidget>(Tree), index);
    m_selectingFolder = false;
    refreshProgramList();
}

void OpenDlg::refreshProgramList()
{
    const int index = programDirIndex(control<QTreeWidget>(Tree)->currentItem());
    if (index < 0 || index >= programDirs().count())
        return;
    relDir = programDirs().entries[index].path;
    currentFolder = joinLocal(root, relDir);
    scanPrograms(programList(), currentFolder, QString(), QString(), ListMode::Replace);
    showSortedList();
}

void OpenDlg::showSortedList()
{
    sortProgramList(programList(), sortKey);
    list()->setRowCount(programList().count());
}

void OpenDlg::sortByColumn(int column)
{
    if (column == NameColumn)
        sortKey = static_cast<int>(ProgramSort::Name);
    else if (column == DateColumn)
        sortKey = static_cast<int>(ProgramSort::Date);
    else
        return; // "Popis" is not a sort key
    static_cast<ProgramListHeader*>(list()->horizontalHeader())->setSortedSection(column);
    // A search result is sorted where it stands; a folder is listed again.
    if (searchMode == 1)
        showSortedList();
    else
        refreshProgramList();
    selectRow(0);
}

void OpenDlg::selectRow(int row)
{
    ListCtrlEx* programs = list();
    if (row < 0 || row >= programs->rowCount())
        return;
    const QModelIndex index = programs->model()->index(row, NameColumn);
    programs->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
    programs->scrollTo(index);
}

void OpenDlg::typeAhead()
{
    if (sortKey == static_cast<int>(ProgramSort::Date))
        sortByColumn(NameColumn);

    const QString typed = searchText;
    if (!typed.isEmpty() && typed.endsWith(QLatin1Char('\\'))) {
        const QString wanted = relDir.isEmpty() ? typed : relDir + QLatin1Char('\\') + typed;
        const int folder = selectProgramDir(programDirs(), wanted, DirMatch::Prefix);
        if (folder >= 0) {
            selectFolder(folder);
            searchText.clear();
            // The edit being typed in is emptied too; its change reaches the binding but
            // starts no second type-ahead.
            control<QLineEdit>(SearchEdit)->clear();
        }
    }

    const int row = typeAheadRow(programList(), searchText);
    list()->deselectAll();
    selectRow(row);
}

void OpenDlg::startSearch()
{
    if (searchText.isEmpty())
        return;
    if (relDir.isEmpty()) {
        m_selectingFolder = true;
        selectProgramDirNode(control<QTreeWidget>(Tree), 0);
        m_selectingFolder = false;
    }
    currentFolder = root;
    relDir.clear();
    control<QTreeWidget>(Tree)->setEnabled(false);
    control<QPushButton>(EndSearch)->show();
    searchMode = 1;
    runSearch(searchText);
    selectRow(0);
    list()->setFocus();
}

void OpenDlg::runSearch(const QString& text)
{
    m_searchedText = text;
    searchPrograms(programList(), programDirs(), root, text);
    showSortedList();
}

void OpenDlg::endSearch()
{
    control<QTreeWidget>(Tree)->setEnabled(true);
    control<QPushButton>(EndSearch)->hide();
    searchMode = 0;
    m_searchedText.clear();
    refreshProgramList();
}

QString OpenDlg::selectedProgram() const
{
    const QModelIndexList rows = list()->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return QString();
    const int row = rows.first().row();
    if (row < 0 || row >= programList().count())
        return QString();
    const QString name = programList().items[row].name;
    return relDir.isEmpty() ? name : relDir + QLatin1Char('\\') + name;
}

void OpenDlg::openSelected()
{
    result = selectedProgram();
    if (!result.isEmpty())
        QDialog::accept();
}

void OpenDlg::accept()
{
    openSelected();
}

void OpenDlg::reject()
{
    result.clear();
    MyCDialog::reject();
}

void OpenDlg::deleteSelected()
{
    result = selectedProgram();
    if (result.isEmpty())
        return;
    const QString question =
        QStringLiteral("Vymazat program \"%1\" ?\r\n\r\n(přesunout do koše)").arg(result);
    if (askDelete(question, QStringLiteral("Smazat program")) != Answer::Yes)
        return;
    if (!deleteProgram(root, result, m_shell)) {
        prompt().tell(QStringLiteral("Program \"%1\" se nepodařilo přesunout do koše.").arg(result),
                      QStringLiteral("Chyba"), PromptIcon::Error);
        return;
    }
    // A search result stays a search result, without the deleted program.
    if (searchMode == 1)
        runSearch(m_searchedText);
    else
        refreshProgramList();
}

} // namespace clipvane
