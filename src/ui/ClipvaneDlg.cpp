/*
 * The program's main window. It builds its controls from a dialog template, then moves and sizes
 * them from its own placement table and lets an anchor set follow window resizes. Menu commands,
 * shortcuts and buttons are routed to a project editor, a session and a library browser; the
 * editor and session call back through view methods such as setItemCount, selectionMoved,
 * timesChanged and titleAndMenusChanged. The m_syncing counter mutes the selection handlers while
 * the window changes a selection itself. The m_busy counter blocks shortcuts, generation, closing
 * and new update passes while a library update pass or the loop window runs. The constructor
 * creates the menu and wires the controls. onInitDialog then loads the configuration, fills the
 * lists, binds the numeric fields and queues the first update pass.
 */
#include "ui/ClipvaneDlg.h"

#include "library/LibraryUpdate.h"
#include "library/MediaProbe.h"
#include "library/UpdateJob.h"
#include "model/GenerateCommand.h"
#include "model/ProjectItemDisplay.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "platform/UserPrompt.h"
#include "ui/DialogLook.h"
#include "ui/Icons.h"
#include "ui/ListCtrlEx.h"
#include "ui/MultilineButton.h"
#include "ui/PanelStatusDlg.h"
#include "ui/PreviewBox.h"
#include "ui/ProgressDlg.h"
#include "ui/SettingsCommands.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>

#include <utility>

namespace clipvane {
namespace {

using CK = ControlKind;
namespace CS = ControlStyle;

// Dialog 158 in window order: the library half, then the project half from the item list
// to the generate button (everything that is shown only with a project open).
constexpr ControlDesc kMainControls[] = {
    {-1, CK::GroupBox, u"Knihovna souborů", 0, 0, 910, 425},
    {CClipvaneDlg::Tree, CK::TreeView, u"", 5, 10, 190, 300},
    {CClipvaneDlg::Preview, CK::Custom, u"", 5, 315, 190, 75},
    {CClipvaneDlg::OpenFile, CK::IconButton, u"Otevřít soubor", 175, 395, 20, 14},
    {CClipvaneDlg::LibraryList, CK::ListView, u"", 300, 10, 600, 135},
    {CClipvaneDlg::Insert, CK::IconButton, u"Vložit soubor do projektu", 300, 150, 15, 14},
    {CClipvaneDlg::FileName, CK::Edit, u"", 320, 150, 195, 14, CS::ReadOnly},
    {CClipvaneDlg::FileProperties, CK::PushButton, u"Nastavit vlastnosti souboru", 525, 150, 115,
     14},
    {-1, CK::Label, u"Hledat:  ", 765, 152, 28, 8},
    {CClipvaneDlg::Search, CK::Edit, u"", 800, 150, 100, 14},
    {-1, CK::GroupBox, u"Projekt", 200, 170, 710, 255},
    {CClipvaneDlg::ItemList, CK::ListView, u"", 205, 180, 470, 195},
    {-1, CK::Label, u"Požadovaná délka smyčky [minut]", 681, 182, 120, 10},
    {CClipvaneDlg::Total, CK::Edit, u"", 805, 180, 45, 14},
    {-1, CK::GroupBox, u"Časy", 681, 199, 175, 136},
    {-1, CK::Label,
     u"Požadovaná délka smyčky\r\n\r\nZákladní délka smyčky\r\n(zadaný počet "
     u"opakovaní)\r\n\r\nDoplněná délka smyčky\r\n(spoty s prioritou >=1)\r\n\r\n\r\nVýsledná "
     u"délka smyčky\r\n(rozšířený počet opakovaní)\r\n\r\n\r\nZbytkový čas",
     685, 215, 95, 115, CS::Multiline},
    {CClipvaneDlg::Times, CK::Label, u"", 785, 215, 65, 115, CS::Multiline | CS::RightText},
    {-1, CK::GroupBox, u"Vyplněný zbytkového času", 681, 335, 175, 25},
    {CClipvaneDlg::FillMode, CK::DropList, u"", 685, 344, 165, 95},
    {CClipvaneDlg::Statistics, CK::Edit, u"", 870, 216, 35, 175, CS::Multiline | CS::ReadOnly},
    {-1, CK::Label, u"Statistika výsledná dle kategorií", 860, 185, 45, 25, CS::Multiline},
    {-1, CK::GroupBox, u"Opakování", 205, 380, 75, 43},
    {CClipvaneDlg::RepeatUp, CK::PushButton, u"+", 215, 390, 15, 14},
    {CClipvaneDlg::RepeatDown, CK::PushButton, u"-", 215, 406, 15, 14},
    {CClipvaneDlg::RepeatSet, CK::PushButton, u"Nastavit", 241, 396, 35, 14},
    {-1, CK::GroupBox, u"Priorita", 285, 380, 75, 43},
    {CClipvaneDlg::PriorityUp, CK::PushButton, u"+", 295, 390, 15, 14},
    {CClipvaneDlg::PriorityDown, CK::PushButton, u"-", 295, 406, 15, 14},
    {CClipvaneDlg::PrioritySet, CK::PushButton, u"Nastavit", 321, 396, 35, 14},
    {-1, CK::GroupBox, u"Čas bitmap", 365, 380, 75, 43},
    {CClipvaneDlg::PictureTimeUp, CK::PushButton, u"+", 375, 390, 15, 14},
    {CClipvaneDlg::PictureTimeDown, CK::PushButton, u"-", 375, 406, 15, 14},
    {CClipvaneDlg::PictureTimeSet, CK::PushButton, u"Nastavit", 401, 396, 35, 14},
    {-1, CK::GroupBox, u"Exkluzivní skupina", 455, 380, 75, 43},
    {CClipvaneDlg::ExclusiveUp, CK::PushButton, u"+", 465, 390, 15, 14},
    {CClipvaneDlg::ExclusiveDown, CK::PushButton, u"-", 465, 406, 15, 14},
    {-1, CK::GroupBox, u"Posun", 535, 380, 65, 43},
    {CClipvaneDlg::Sort, CK::PushButton, u"Řadit", 565, 398, 29, 12},
    {CClipvaneDlg::MoveUp, CK::PushButton, u"^", 545, 390, 15, 14},
    {CClipvaneDlg::MoveDown, CK::PushButton, u"v", 545, 406, 15, 14},
    {CClipvaneDlg::Remove, CK::Custom, u"Vymazat soubor z projektu", 615, 383, 60, 35},
    {-1, CK::GroupBox, u"Počáteční parametry animací/bitmap", 681, 362, 175, 60},
    {-1, CK::Label, u"Počet opakování", 691, 374, 54, 8},
    {CClipvaneDlg::Repeat, CK::Edit, u"", 781, 371, 40, 14},
    {-1, CK::Label, u"Čas bitmapy [s]", 691, 390, 51, 8},
    {CClipvaneDlg::PictureTime, CK::Edit, u"", 781, 387, 40, 14},
    {-1, CK::Label, u"Tyto údaje se použijí u nově vložených souborů do projektu", 691, 402, 160,
     18},
    {CClipvaneDlg::Generate, CK::PushButton, u"Vygenerovat projekt", 10, 400, 115, 19},
};

// Template number, title, size in dialog units, font and the control list. createMenu turns this
// width and height into the opening size, which is larger than the least size below.
constexpr DialogDesc kMainDesc{158, u"Clipvane", 911, 425, u"MS Shell Dlg", 8, kMainControls};

// Where each control of the template stands at the window's least size, in dialog units,
// and how it follows the window when it grows. The template's own arrangement is wider and
// taller than a laptop screen; this one keeps every control, its size where it holds text,
// and its neighbours: the library half on top (the tree and the preview beside the library
// list, the file row under it), the project half below across the whole width (the item
// list with its buttons under it, the loop length, times and defaults beside it, then the
// category statistics wide enough for their lines, and the generate button under them).
// The lists take the room the window grows by: the library half and the project half
// share its height.
struct Placement {
    // All four values are dialog units at the window's least size. createMenu converts them to
    // pixels and shifts them down by the menu bar's height.
    int x, y, width, height;
    // Tells the anchor set how this control follows the window as it grows beyond the least size.
    Anchor anchor;
};

// createMenu converts this pair to pixels and adds the menu height. The result becomes both the
// minimum window size and the anchors' base size, so controls are placed relative to it.
constexpr int kLeastWidth = 775;  // dialog units
constexpr int kLeastHeight = 385; // dialog units

// Entries pair with kMainControls by position only: createMenu uses the same index for both tables
// and for dialogTemplate().controlAt. A row added to one table and not the other shifts every
// later control onto the wrong place. Unlabelled rows continue the group above them in template
// order, for example plus, minus, then the set button.
constexpr Placement kMainPlacement[] = {
    {0, 0, 775, 385, {Across::Widen, Down::Lengthen}},                // group "Knihovna souborů"
    {5, 10, 150, 118, {Across::Keep, Down::HalfLengthen}},            // tree
    {160, 10, 105, 100, {Across::Keep, Down::HalfLengthen}},          // preview
    {245, 113, 20, 14, {Across::Keep, Down::HalfMove}},               // open button
    {270, 10, 500, 99, {Across::Widen, Down::HalfLengthen}},          // library list
    {270, 113, 15, 14, {Across::Keep, Down::HalfMove}},               // insert button
    {290, 113, 150, 14, {Across::Keep, Down::HalfMove}},              // file name
    {445, 113, 115, 14, {Across::Keep, Down::HalfMove}},              // file properties
    {634, 116, 28, 8, {Across::Move, Down::HalfMove}},                // "Hledat:"
    {670, 113, 100, 14, {Across::Move, Down::HalfMove}},              // search
    {5, 132, 765, 253, {Across::Widen, Down::HalfMoveHalfLengthen}},  // group "Projekt"
    {10, 142, 390, 193, {Across::Widen, Down::HalfMoveHalfLengthen}}, // item list
    {405, 144, 120, 10, {Across::Move, Down::HalfMove}},              // requested length label
    {529, 142, 45, 14, {Across::Move, Down::HalfMove}},               // requested length
    {405, 161, 175, 136, {Across::Move, Down::HalfMove}},             // group "Časy"
    {409, 177, 95, 115, {Across::Move, Down::HalfMove}},              // time labels
    {509, 177, 65, 115, {Across::Move, Down::HalfMove}},              // times
    {405, 297, 175, 25, {Across::Move, Down::HalfMove}}, // group "Vyplněný zbytkového času"
    {409, 306, 165, 95, {Across::Move, Down::HalfMove}}, // fill mode
    {585, 157, 180, 202, {Across::Move, Down::HalfMoveHalfLengthen}}, // statistics
    {585, 144, 180, 10, {Across::Move, Down::HalfMove}},              // statistics label
    {10, 338, 63, 43, {Across::Keep, Down::Move}},                    // group "Opakování"
    {15, 348, 15, 14, {Across::Keep, Down::Move}},
    {15, 364, 15, 14, {Across::Keep, Down::Move}},
    {34, 354, 35, 14, {Across::Keep, Down::Move}},
    {78, 338, 63, 43, {Across::Keep, Down::Move}}, // group "Priorita"
    {83, 348, 15, 14, {Across::Keep, Down::Move}},
    {83, 364, 15, 14, {Across::Keep, Down::Move}},
    {102, 354, 35, 14, {Across::Keep, Down::Move}},
    {146, 338, 63, 43, {Across::Keep, Down::Move}}, // group "Čas bitmap"
    {151, 348, 15, 14, {Across::Keep, Down::Move}},
    {151, 364, 15, 14, {Across::Keep, Down::Move}},
    {170, 354, 35, 14, {Across::Keep, Down::Move}},
    {214, 338, 70, 43, {Across::Keep, Down::Move}}, // group "Exkluzivní skupina"
    {224, 348, 15, 14, {Across::Keep, Down::Move}},
    {224, 364, 15, 14, {Across::Keep, Down::Move}},
    {289, 338, 56, 43, {Across::Keep, Down::Move}},  // group "Posun"
    {314, 356, 29, 12, {Across::Keep, Down::Move}},  // sort
    {295, 348, 15, 14, {Across::Keep, Down::Move}},  // up
    {295, 364, 15, 14, {Across::Keep, Down::Move}},  // down
    {350, 341, 50, 35, {Across::Keep, Down::Move}},  // remove
    {405, 324, 175, 60, {Across::Move, Down::Move}}, // group "Počáteční parametry"
    {415, 336, 54, 8, {Across::Move, Down::Move}},
    {505, 333, 40, 14, {Across::Move, Down::Move}},
    {415, 352, 51, 8, {Across::Move, Down::Move}},
    {505, 349, 40, 14, {Across::Move, Down::Move}},
    {415, 364, 160, 18, {Across::Move, Down::Move}},
    {650, 364, 115, 19, {Across::Move, Down::Move}}, // generate
};
// This check compares the two counts only; it cannot catch two rows swapped within either table.
static_assert(std::size(kMainPlacement) == std::size(kMainControls),
              "every control of the main window has its place");

// A text's position is the combo index, and that index is bound to m_project.FILLMODE in
// onInitDialog. Reordering these texts therefore changes which text is shown for a stored fill
// mode.
const QStringList& fillModeTexts()
{
    // Built once, on the first call, and shared by every later call.
    static const QStringList texts = {
        QStringLiteral("nevyplňovat"),
        QStringLiteral("prodloužit prioritní bitmapy"),
        QStringLiteral("prodloužit prioritní bitmapy i animace"),
        QStringLiteral("prodloužit všechny bitmapy"),
        QStringLiteral("prodloužit všechny bitmapy i animace"),
    };
    return texts;
}

// The widgets of the custom controls: the preview box and the multi-line delete button.
QWidget* makeCustomControl(const ControlDesc& desc, QWidget* dialog)
{
    // The dialog base calls this for the template's controls. Only the preview and the remove
    // control get widgets here; any other number gets nullptr.
    if (desc.number == CClipvaneDlg::Preview)
        return new PreviewBox(dialog);
    // The remove button takes its multi-line caption from the template text.
    if (desc.number == CClipvaneDlg::Remove)
        return new MultilineButton(QString::fromUtf16(desc.text), dialog);
    return nullptr;
}

} // namespace

// Hands out the same constant the constructor passes to the base, so callers see exactly the
// layout the window was built from.
const DialogDesc& CClipvaneDlg::templateDesc()
{
    return kMainDesc;
}

// The base is constructed first, so the template's controls exist before the body looks them up.
// The editor works on m_project, and the session drives the editor.
CClipvaneDlg::CClipvaneDlg(const MainWindowContext& context, QWidget* parent)
    : MyCDialog(kMainDesc, parent, makeCustomControl), m_context(context),
      m_editor(m_project, *context.prompt),
      m_session(m_editor, *context.prompt, *context.dialogs,
                [this] {
                    // This lambda reads m_config each time the session calls it. New projects
                    // therefore take the settings in force at that moment, not those at
                    // construction.
                    ProjectDefaults defaults;
                    defaults.programsRoot = m_config.PROG.str();
                    defaults.FILLMODE = m_config.FILLMODE;
                    defaults.REPEAT = m_config.REPEAT;
                    defaults.BTIME = m_config.BTIME;
                    return defaults;
                }),
      m_browser(*context.clock)
{
    // A plain window with minimize and maximize boxes; its size is the template's.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setPrompt(context.prompt);
    // Cached typed pointers to the four controls the window touches most; every other control is
    // looked up by number when needed.
    m_tree = control<QTreeWidget>(Tree);
    m_libraryList = control<ListCtrlEx>(LibraryList);
    m_itemList = control<ListCtrlEx>(ItemList);
    m_preview = control<PreviewBox>(Preview);
    // Besides the menu, createMenu places every control and sets the minimum and initial sizes, so
    // it must run after the template's controls exist.
    createMenu();
    connectControls();
    // From here on, the editor and the session can call the view methods below; the destructor
    // detaches both again.
    m_editor.setView(this);
    m_session.setView(this);
}

CClipvaneDlg::~CClipvaneDlg()
{
    // A pass still running is stopped and waited for: it needs nothing of this thread.
    m_updateJob.reset();
    // Detached after the job is gone, so neither object keeps a pointer to this window once it is
    // destroyed.
    m_editor.setView(nullptr);
    m_session.setView(nullptr);
}

// Yields nullptr for a number never added in createMenu. applyTitleAndMenus uses its result
// without checking, so every command it touches must be created there.
QAction* CClipvaneDlg::command(int number) const
{
    return m_commands.value(number, nullptr);
}

void CClipvaneDlg::createMenu()
{
    m_menuBar = new QMenuBar(this);
    // Each action carries its command number as object name and is stored in m_commands under that
    // number. This map is how command() and the shortcuts find it later.
    const auto add = [this](QMenu* menu, int number, const QString& text, auto slot) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::number(number));
        connect(action, &QAction::triggered, this, slot);
        m_commands.insert(number, action);
        return action;
    };
    QMenu* projectMenu = m_menuBar->addMenu(QStringLiteral("Projekt"));
    add(projectMenu, CommandNew, QStringLiteral("Nový\t(Ctrl+N)"),
        [this] { m_session.newProject(); });
    projectMenu->addSeparator();
    add(projectMenu, CommandOpen, QStringLiteral("Otevřít\t (Ctrl+O)"),
        [this] { m_session.openProject(); });
    add(projectMenu, CommandClose, QStringLiteral("Zavřít"), [this] { m_session.closeProject(); });
    projectMenu->addSeparator();
    add(projectMenu, CommandSave, QStringLiteral("Uložit\t(Ctrl+S)"), [this] { m_session.save(); });
    add(projectMenu, CommandSaveAs, QStringLiteral("Uložit jako ..."),
        [this] { m_session.saveAs(); });

    QMenu* libraryMenu = m_menuBar->addMenu(QStringLiteral("Knihovna"));
    add(libraryMenu, CommandUpdate, QStringLiteral("Aktualizovat soubory"),
        [this] { runLibraryUpdate(); });

    QMenu* settingsMenu = m_menuBar->addMenu(QStringLiteral("Nastavení"));
    add(settingsMenu, CommandDataPaths, QStringLiteral("Cesty k datům"),
        [this] { runDataPaths(); });
    // This entry has an empty slot and is disabled right away, so it shows but never acts.
    add(settingsMenu, CommandCategories, QStringLiteral("Kategorie souborů"), [] {
    })->setEnabled(false);
    add(settingsMenu, CommandParameters, QStringLiteral("Počáteční parametry"),
        [this] { runParameters(); });
    add(settingsMenu, CommandPanels, QStringLiteral("SFTP přenos dat"), [this] { runPanels(); });
    add(settingsMenu, CommandPanelStatus, QStringLiteral("Stav panelů"),
        [this] { showPanelStatus(); });

    // The menu shows Ctrl+N, Ctrl+O and Ctrl+S; the keys do what their entries do, and
    // nothing while an entry is grayed.
    const auto shortcut = [this](const QKeySequence& keys, int number) {
        // WindowShortcut makes the keys work anywhere in this window, not only in a focused
        // control.
        auto* key = new QShortcut(keys, this);
        key->setContext(Qt::WindowShortcut);
        connect(key, &QShortcut::activated, this, [this, number] {
            QAction* action = command(number);
            // Re-checks the action's enabled state and the busy counter on every press. For
            // example, Ctrl+S does nothing while Save is grayed or while an update pass runs.
            if (action && action->isEnabled() && !busy())
                action->trigger();
        });
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_N), CommandNew);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), CommandOpen);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), CommandSave);

    // The controls stand in the client area below the menu bar, at their least-size
    // places; the window may grow from there (the lists take the room), not shrink.
    const int menuHeight = m_menuBar->sizeHint().height();
    const DialogUnits& units = dialogTemplate().units();
    // The index walks the placement table, the control table and the template's widgets together;
    // see the pairing rule on kMainPlacement.
    for (qsizetype order = 0; order < qsizetype(std::size(kMainPlacement)); ++order) {
        const Placement& place = kMainPlacement[order];
        // For example, the tree's row {5, 10, 150, 118} becomes a pixel rectangle through the
        // template's dialog units, then moves down by menuHeight.
        QRect base = units.toPixels(QRect(place.x, place.y, place.width, place.height))
                         .translated(0, menuHeight);
        // A template entry with no widget gets no geometry and no anchor.
        if (QWidget* widget = dialogTemplate().controlAt(order)) {
            // A drop list's template height is that of its open list; the box keeps its own.
            if (kMainControls[order].kind == CK::DropList)
                base.setHeight(widget->height());
            widget->setGeometry(base);
            // The anchors remember this least-size rectangle as the starting point for every later
            // resize.
            m_anchors.add(widget, place.anchor, base);
        }
    }
    const QSize leastSize = units.toPixels(QSize(kLeastWidth, kLeastHeight)) + QSize(0, menuHeight);
    m_anchors.setBaseSize(leastSize);
    setMinimumSize(leastSize);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Kept for openingSize: the template's own 911 by 425 dialog units, plus the menu bar.
    m_openingSize = units.toPixels(QSize(kMainDesc.width, kMainDesc.height)) + QSize(0, menuHeight);
    // This is the starting size only; the first showEvent enlarges the window to fit the screen.
    resize(leastSize);
    // The menu bar spans the full width; resizeEvent keeps it that way.
    m_menuBar->setGeometry(0, 0, width(), menuHeight);
}

// Worked example with an opening size of 1365x760, an available area of 1920x1040 and a 16x48
// frame. Share is 1344x728, so expandedTo keeps 1365x760. Room is 1904x992, so boundedTo also
// keeps 1365x760. On a 1366x728 area, room is 1350x680, so the window becomes 1350x680 unless the
// minimum is larger.
QSize CClipvaneDlg::openingSize(const QRect& available, QSize frame) const
{
    // The template's size, or seven tenths of a large screen, as far as the screen holds
    // it with the window's frame; never below the least size.
    const QSize room = (available.size() - frame).expandedTo(QSize(0, 0));
    const QSize share = available.size() * 0.7;
    return m_openingSize.expandedTo(share).boundedTo(room).expandedTo(minimumSize());
}

void CClipvaneDlg::showEvent(QShowEvent* event)
{
    // Only the first show sizes the window; later shows keep whatever size the user left.
    if (!m_placedOnScreen) {
        m_placedOnScreen = true;
        if (QScreen* screen = this->screen()) {
            // The frame is known only once the window is mapped; a title bar and borders
            // of a usual desktop are allowed for until then.
            const QSize frame = frameGeometry().size() - geometry().size();
            // A frame with no width or no height is treated as not yet known, and the 16x48
            // allowance is used instead.
            const QSize allowance = frame.isEmpty() || frame == QSize(0, 0) ? QSize(16, 48) : frame;
            resize(openingSize(screen->availableGeometry(), allowance));
        }
    }
    MyCDialog::showEvent(event);
}

void CClipvaneDlg::connectControls()
{
    // Connects only when the control is found as a QAbstractButton, so a number without such a
    // widget is skipped silently.
    const auto onClick = [this](int number, auto slot) {
        if (auto* button = control<QAbstractButton>(number))
            connect(button, &QAbstractButton::clicked, this, slot);
    };
    onClick(OpenFile, [this] { m_browser.openSelectedFile(*m_context.shell, *m_context.prompt); });
    onClick(Insert, [this] { insertSelectedFile(); });
    onClick(FileProperties, [this] { editFileProperties(); });
    onClick(Generate, [this] { generate(); });
    onClick(RepeatUp, [this] { m_editor.editSelected(EditCode::RepeatUp); });
    onClick(RepeatDown, [this] { m_editor.editSelected(EditCode::RepeatDown); });
    onClick(PriorityUp, [this] { m_editor.editSelected(EditCode::PriorityUp); });
    onClick(PriorityDown, [this] { m_editor.editSelected(EditCode::PriorityDown); });
    onClick(PictureTimeUp, [this] { m_editor.editSelected(EditCode::PictureTimeUp); });
    onClick(PictureTimeDown, [this] { m_editor.editSelected(EditCode::PictureTimeDown); });
    onClick(ExclusiveUp, [this] { m_editor.editSelected(EditCode::ExclusiveUp); });
    onClick(ExclusiveDown, [this] { m_editor.editSelected(EditCode::ExclusiveDown); });
    // Copied by value into each of the three set-button lambdas. The editor receives it as the way
    // to ask the user for a value.
    const auto valueDialog = [this](const ValueRequest& request) {
        return runValueDialog(this, request);
    };
    onClick(RepeatSet, [this, valueDialog] { m_editor.askValue(ValueKind::Repeat, valueDialog); });
    onClick(PrioritySet,
            [this, valueDialog] { m_editor.askValue(ValueKind::Priority, valueDialog); });
    onClick(PictureTimeSet,
            [this, valueDialog] { m_editor.askValue(ValueKind::PictureTime, valueDialog); });
    onClick(MoveUp, [this] { m_editor.moveItem(Direction::Up); });
    onClick(MoveDown, [this] { m_editor.moveItem(Direction::Down); });
    onClick(Sort, [this] { m_editor.sortItems(); });
    onClick(Remove, [this] { m_editor.removeMarked(); });

    // Every change of the tree's current item goes through onTreeSelectionChanged, which ignores
    // changes made while m_syncing is raised.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { onTreeSelectionChanged(); });
    // A double click in the library list does what the insert button does.
    connect(m_libraryList, &QAbstractItemView::doubleClicked, this,
            [this] { insertSelectedFile(); });
}

void CClipvaneDlg::setUpLists()
{
    const QList<QIcon> images = smallImageList();
    // The library list allows one selected row, and onLibrarySelectionChanged relies on that. The
    // item list allows several rows for the editor's bulk edits.
    m_libraryList->setReportStyle(images, QAbstractItemView::SingleSelection);
    m_itemList->setReportStyle(images, QAbstractItemView::ExtendedSelection);

    m_libraryList->insertColumns(libraryColumns());
    // Library rows are drawn on demand from the browser. The text and icon come from its display
    // hook, and the row background comes from its colour hook.
    m_libraryList->attachRows(
        &m_browser, 0,
        [](const LibraryBrowser& browser, ListCellRequest& request) {
            const LibraryBrowser::Cell cell =
                browser.libraryDisplayHook(request.row, request.column);
            answerCell(
                request, [&](int) { return cell.text; }, [&](int) { return cell.icon; });
        },
        [](const LibraryBrowser& browser, int row, int, ListColour&, ListColour& background,
           quint32&) {
            // Rows with no colour from the browser keep the default background. A given colour
            // keeps only its low 24 bits, so QRgb's top byte is cleared.
            if (const std::optional<QRgb> colour = browser.libraryColourHook(row))
                background = ListColour(*colour) & 0x00FFFFFFu;
        });

    m_itemList->insertColumns(itemColumns());
    m_itemList->attachRows(&m_project, 0, [](const ProjectData& project, ListCellRequest& request) {
        // Requests for rows the project does not hold get no answer. This covers a row count that
        // is briefly ahead of, or behind, the items.
        if (request.row < 0 || request.row >= project.items.size())
            return;
        const PrjInfoTAG& item = project.items.at(request.row);
        answerCell(
            request, [&](int column) { return itemCellText(item, column); },
            [&](int column) { return itemCellIcon(item, column); });
    });

    // Selection changes and current-row changes both reach the same handler. The editor thus
    // learns of a moved focus row even when the selected rows stay the same.
    connect(m_libraryList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { onLibrarySelectionChanged(); });
    connect(m_itemList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { onItemSelectionChanged(); });
    connect(m_itemList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { onItemSelectionChanged(); });
}

void CClipvaneDlg::onInitDialog()
{
    enterMovesFocus = 1;
    // Without a readable file the defaults hold; the user is told why.
    const QStringList warnings = configWarnings(loadConfig(m_config, m_context.configPath));
    if (!warnings.isEmpty())
        m_context.prompt->tell(warnings.join(QStringLiteral("\r\n")), QStringLiteral("Varování"),
                               PromptIcon::Warning);
    // The result is shared with the session and the browser, so all three agree on whether the
    // data folders can be used.
    m_pathsInvalid = checkDataPaths(m_config, *m_context.prompt);
    m_session.pathsInvalid = m_pathsInvalid;
    m_browser.setFoldersMissing(m_pathsInvalid);
    m_browser.setHighlightDays(m_config.H_DAYS);

    control(Generate)->setFont(emphasisFont(font()));

    control<QAbstractButton>(OpenFile)->setIcon(resourceIcon(139));
    control<QAbstractButton>(Insert)->setIcon(resourceIcon(140));
    control<QAbstractButton>(Remove)->setIcon(resourceIcon(133));
    setWindowIcon(resourceIcon(131));

    // The lists must be set up before rebuildTree, because filling the tree ends by showing the
    // library list.
    setUpLists();
    auto* fillMode = control<QComboBox>(FillMode);
    fillMode->addItems(fillModeTexts());
    setUpStatisticsEdit(control<QPlainTextEdit>(Statistics), dialogTemplate().units());

    // With unusable paths, the tree stays empty and the browser gets no data folder.
    if (!m_pathsInvalid) {
        m_browser.setDataFolder(m_config.DATA.str());
        rebuildTree();
    }
    // Menus, title and the project half's visibility are set before the bindings push values into
    // the controls.
    applyTitleAndMenus();

    // The numbers a person types stay within what the project can use: a loop length
    // whose seconds fit, at least one repetition, at least the picture-time step.
    bindIntInRange(Total, m_project.TOTAL, 0, qint32(kMostLoopMinutes));
    addBinding(BindingTAG::of<BIND_COMBO_INDEX>(FillMode, asInt32(m_project.FILLMODE)));
    bindIntInRange(Repeat, m_project.REPEAT, qint32(kLeastRepeat), qint32(kMostRepeat));
    bindIntInRange(PictureTime, m_project.BTIME, qint32(kLeastPictureTime),
                   qint32(kMostPictureTime));
    bindText(Search, TextVar::of(m_searchText, 30));
    loadControls();

    // The library update runs once the window is shown and the event loop serves it.
    QTimer::singleShot(0, this, [this] {
        if (!startUpdatePass([this] {
                showUpdatedLibrary();
                m_startupUpdateDone = true;
            }))
            m_startupUpdateDone = true;
    });
}

// Called after a bound control's value changes. A new loop length makes the editor recompute the
// times. A search jumps to the first row the browser finds; a negative result leaves the selection
// as it is.
void CClipvaneDlg::onBoundChange(int ctrlId)
{
    if (ctrlId == Total) {
        m_editor.refreshTimes();
    } else if (ctrlId == Search) {
        const int row = m_browser.search(m_searchText);
        if (row >= 0)
            selectLibraryRow(row);
    }
}

// ---------------------------------------------------------------------------------------
// Library browser

void CClipvaneDlg::rebuildTree()
{
    // The browser rebuilds its tree entries from the data folder; fillTree then mirrors them into
    // the widget.
    m_browser.buildLibraryTree();
    fillTree();
}

void CClipvaneDlg::fillTree()
{
    // Clearing the tree and setting its current item both emit currentItemChanged. The raised
    // counter keeps those from reaching the browser as user choices.
    ++m_syncing;
    m_tree->clear();
    m_treeNodes.clear();
    const QList<treeItemTAG>& entries = m_browser.tree();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        auto* node = new QTreeWidgetItem(QStringList(libraryTreeNodeText(entries[i])));
        // Stores the entry's index into the browser's list; onTreeSelectionChanged reads it back.
        node->setData(0, Qt::UserRole, int(i));
        // A parent must come earlier in the list, because its node must already exist in
        // m_treeNodes. An entry with a negative or later parent becomes a top-level node. For
        // example, in [root -1, A 0, B 5], B lands at the top level.
        if (entries[i].parent < 0 || entries[i].parent >= i)
            m_tree->addTopLevelItem(node);
        else
            m_treeNodes.at(entries[i].parent)->addChild(node);
        m_treeNodes.append(node);
    }
    m_tree->expandAll();
    const int current = m_browser.currentTreeIndex();
    // An index at or beyond the node count leaves the tree with no current item.
    if (current < m_treeNodes.size()) {
        m_tree->setCurrentItem(m_treeNodes.at(current));
        m_tree->scrollToItem(m_treeNodes.at(current));
    }
    --m_syncing;
    // Called after the counter drops, so the list's own selection updates are treated normally
    // from here.
    showLibraryList();
}

void CClipvaneDlg::onTreeSelectionChanged()
{
    if (m_syncing > 0)
        return;
    QTreeWidgetItem* node = m_tree->currentItem();
    if (!node)
        return;
    // The browser returns false when the choice changes nothing, and then the list is not
    // refilled.
    if (!m_browser.onLibraryTreeSelChanged(node->data(0, Qt::UserRole).toInt()))
        return;
    showLibraryList();
}

void CClipvaneDlg::showLibraryList()
{
    ++m_syncing;
    // Setting the row count can change the list's selection, so this stays under the raised
    // counter. Every row is then invalidated so the hooks are asked again.
    m_libraryList->setRowCount(m_browser.rowCount());
    m_libraryList->invalidateRows(0, m_browser.rowCount() - 1);
    --m_syncing;
    showLibrarySelection();
}

void CClipvaneDlg::selectLibraryRow(int row)
{
    // Used by the search: the browser takes the row first, then the view copies the browser's
    // selection.
    m_browser.onLibraryItemChanged(row);
    showLibrarySelection();
}

void CClipvaneDlg::showLibrarySelection()
{
    const LibrarySelection& selection = m_browser.selection();
    ++m_syncing;
    QItemSelectionModel* model = m_libraryList->selectionModel();
    // The browser's selection is authoritative. A row outside the list clears the view's selection
    // instead of pointing at a missing row.
    if (selection.row >= 0 && selection.row < m_browser.rowCount()) {
        const QModelIndex index = m_libraryList->model()->index(selection.row, LibraryFile);
        model->setCurrentIndex(index,
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_libraryList->scrollTo(index, QAbstractItemView::EnsureVisible);
    } else {
        model->clearSelection();
    }
    --m_syncing;

    // The preview follows the selection: a picture itself, a video's thumbnail; a file
    // that is missing or does not decode leaves the box empty.
    QImage picture;
    // Decoding needs a non-empty path, a probe and an existing file; otherwise the preview is
    // cleared with an empty image.
    if (!selection.previewPath.isEmpty() && m_context.probe &&
        QFileInfo::exists(selection.previewPath))
        picture = m_context.probe->decodePicture(selection.previewPath).image;
    m_preview->setPicture(picture);
    // With no selection, only the properties button is hidden. The insert button and file name
    // keep their last state here, and applyTitleAndMenus hides Insert whenever no row is selected.
    const bool selected = selection.row >= 0;
    control(FileProperties)->setVisible(selected);
    if (selected) {
        control(Insert)->setVisible(m_session.projectOpen());
        control<QLineEdit>(FileName)->setText(selection.shownName);
    }
}

void CClipvaneDlg::onLibrarySelectionChanged()
{
    if (m_syncing > 0)
        return;
    const QModelIndexList rows = m_libraryList->selectionModel()->selectedRows();
    // The list allows one selected row, so the first is the only one. No selection is passed to
    // the browser as -1.
    m_browser.onLibraryItemChanged(rows.isEmpty() ? -1 : rows.first().row());
    showLibrarySelection();
}

void CClipvaneDlg::runLibraryUpdate()
{
    // When a pass is already running, startUpdatePass refuses, and the menu command then does
    // nothing.
    startUpdatePass([this] { showUpdatedLibrary(); });
}

void CClipvaneDlg::showUpdatedLibrary()
{
    // With unusable paths there is no tree to refresh.
    if (m_pathsInvalid)
        return;
    // Folders may have come or gone since the tree was built.
    if (m_browser.refreshLibraryTree())
        fillTree();
    else
        showLibraryList();
}

// Returns false, without storing or running then, when busy. Callers that need then to run
// regardless call it themselves, as runDataPaths and the startup timer do. m_busy stays raised
// until updatePassEnded.
bool CClipvaneDlg::startUpdatePass(std::function<void()> then)
{
    if (busy())
        return false;
    ++m_busy;
    m_afterUpdate = std::move(then);
    // The pass runs off the window's thread; the window repaints and waits under the
    // progress window.
    LibraryUpdateContext update;
    update.dataFolder = m_config.DATA.str();
    update.pathsInvalid = m_pathsInvalid;
    update.probe = m_context.probe;
    update.shell = m_context.shell;
    m_updateJob = std::make_unique<UpdateJob>(update);
    // The finished signal is the only route back from the pass, and it runs on this window's
    // thread.
    connect(m_updateJob.get(), &UpdateJob::finished, this,
            [this](const Result<LibraryUpdateSummary>& summary) {
                // The job has said its last; it goes now (its thread is at its end).
                const std::unique_ptr<UpdateJob> job = std::move(m_updateJob);
                m_updateProgress.reset();
                updatePassEnded(summary.value());
            });
    // The progress window is attached before the job starts, so it sees the pass from its
    // beginning.
    m_updateProgress = std::make_unique<ProgressDlg>(this);
    m_updateProgress->open(*m_updateJob, kUpdateProgressTitle);
    m_updateJob->start();
    return true;
}

void CClipvaneDlg::updatePassEnded(const LibraryUpdateSummary& summary)
{
    // Messages come in a fixed order: the entry-count error, then the unrecorded files, then the
    // stop notice.
    if (summary.tooManyEntries > 0)
        m_context.prompt->tell(walkTooLargeText(summary.tooManyEntries), QStringLiteral("Chyba"),
                               PromptIcon::Error);
    // Files whose record could not be made are listed as not valid, and named once.
    const QList<CacheWriteFailure> unrecorded = unrecordedFiles(summary);
    // The set drops repeated keys before the browser gets them. The browser is given a set after
    // every pass, an empty one when every record was made.
    QSet<QString> keys;
    for (const CacheWriteFailure& failure : unrecorded)
        keys.insert(failure.key);
    m_browser.setUnrecordedFiles(keys);
    if (!unrecorded.isEmpty())
        m_context.prompt->tell(unrecordedFilesText(unrecorded), QStringLiteral("Chyba"),
                               PromptIcon::Warning);
    // A pass the user stopped says so: what it measured is kept, nothing was cleaned up.
    if (summary.cancelled)
        m_context.prompt->tell(kUpdateStoppedText, kUpdateProgressTitle, PromptIcon::Information);
    // The counter drops before the follow-up runs, so it can call busy-guarded code. std::exchange
    // empties m_afterUpdate first, so a follow-up that starts another pass keeps its newly stored
    // callback.
    --m_busy;
    if (const std::function<void()> then = std::exchange(m_afterUpdate, nullptr))
        then();
}

// ---------------------------------------------------------------------------------------
// Project editor

void CClipvaneDlg::insertSelectedFile()
{
    // The editor decides whether there is anything to insert.
    const LibrarySelection& selection = m_browser.selection();
    // Passes the browser's current name and properties; when nothing is selected, the editor
    // receives whatever the selection holds.
    m_editor.insertSelectedFile(selection.name, selection.record.props);
}

void CClipvaneDlg::onItemSelectionChanged()
{
    if (m_syncing > 0)
        return;
    QList<int> rows;
    for (const QModelIndex& index : m_itemList->selectionModel()->selectedRows())
        rows.append(index.row());
    // The view lists selected rows in the order they were picked, so they are sorted ascending
    // before reaching the editor. The current row goes along separately, or -1 when there is none.
    std::sort(rows.begin(), rows.end());
    const QModelIndex current = m_itemList->selectionModel()->currentIndex();
    m_editor.setSelection(rows, current.isValid() ? current.row() : -1);
}

void CClipvaneDlg::setItemCount(int count)
{
    ++m_syncing;
    // A change of row count can emit selection signals; the raised counter keeps them from
    // reaching the editor.
    m_itemList->setRowCount(count);
    --m_syncing;
}

void CClipvaneDlg::redrawRow(int row)
{
    m_itemList->invalidateRows(row, row);
}

void CClipvaneDlg::redrawAll()
{
    // With no rows, the last index passed is -1.
    m_itemList->invalidateRows(0, m_itemList->rowCount() - 1);
}

void CClipvaneDlg::selectionMoved()
{
    // Copies the editor's selection into the view after items have moved, muted so it does not
    // return to the editor.
    ++m_syncing;
    QItemSelectionModel* model = m_itemList->selectionModel();
    QItemSelection selection;
    for (int row : m_editor.selectedRows()) {
        const QModelIndex index = m_itemList->model()->index(row, ItemFile);
        selection.select(index, index);
    }
    model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // No focus row: no row of an earlier project may keep the keyboard's focus either.
    model->setCurrentIndex(m_editor.focusRow() >= 0
                               ? m_itemList->model()->index(m_editor.focusRow(), ItemFile)
                               : QModelIndex(),
                           QItemSelectionModel::NoUpdate);
    --m_syncing;
}

void CClipvaneDlg::ensureVisible(int row)
{
    m_itemList->scrollTo(m_itemList->model()->index(row, ItemFile),
                         QAbstractItemView::EnsureVisible);
}

void CClipvaneDlg::timesChanged()
{
    // The times label and the statistics box are both rewritten from the editor's and project's
    // text each time the times change.
    control<QLabel>(Times)->setText(displayLines(m_editor.timesText()));
    control<QPlainTextEdit>(Statistics)->setPlainText(displayLines(m_project.statText));
}

void CClipvaneDlg::generate()
{
    // Refused while a pass runs or the loop window is already open.
    if (busy())
        return;
    const GenerateOutcome outcome =
        generateLoop(m_project, m_session.projectName(), *m_context.prompt);
    // A project that must first be saved gets the save-as dialog instead of generation. The loop
    // window opens only when the context provides one.
    if (outcome == GenerateOutcome::SaveAsFirst) {
        m_session.saveAs();
    } else if (outcome == GenerateOutcome::ShowLoop && m_context.showLoop) {
        // Raised while the loop window runs, which blocks shortcuts, closing, generation and
        // update passes until it returns.
        ++m_busy;
        m_context.showLoop(this, m_project, m_session.projectName(), m_config);
        --m_busy;
    }
}

// ---------------------------------------------------------------------------------------
// Session, settings and window

void CClipvaneDlg::headerChanged()
{
    // Copies the project's header values into the bound controls.
    loadControls();
}

void CClipvaneDlg::titleAndMenusChanged()
{
    applyTitleAndMenus();
    // With a project open, the row count is reset to the item count and every row is redrawn, so
    // the list matches the project.
    if (m_session.projectOpen()) {
        setItemCount(int(m_project.items.size()));
        redrawAll();
    }
}

void CClipvaneDlg::applyTitleAndMenus()
{
    // The session decides what is enabled; this method only applies its state to the menu and the
    // controls.
    const MenuState state = m_session.menuState();
    command(CommandClose)->setEnabled(state.closeEnabled);
    command(CommandSave)->setEnabled(state.saveEnabled);
    command(CommandSaveAs)->setEnabled(state.saveAsEnabled);
    command(CommandDataPaths)->setEnabled(state.pathsEnabled);
    // The template lists the project half from the item list through the generate button, so this
    // range covers it. The project group box stands before the item list in the template.
    for (QWidget* widget : dialogTemplate().range(ItemList, Generate))
        widget->setVisible(state.projectHalfVisible);
    // The insert button needs both an open project and a selected library row.
    control(Insert)->setVisible(state.projectHalfVisible && m_browser.selection().row >= 0);
    setWindowTitle(m_session.titleText());
}

SettingsContext CClipvaneDlg::settingsContext()
{
    // Built fresh on every call; it refers to this window's configuration, prompt, configuration
    // path and folder picker.
    SettingsContext context{this, m_config, *m_context.prompt, m_context.configPath,
                            m_context.pickFolder};
    return context;
}

void CClipvaneDlg::runDataPaths()
{
    // Changing data paths is refused while a project is open.
    if (m_session.projectOpen())
        return;
    SettingsContext context = settingsContext();
    // The new validity is shared with the session and browser first, so the pass and the tree
    // below use it.
    m_pathsInvalid = runDataPathsCommand(context);
    m_session.pathsInvalid = m_pathsInvalid;
    m_browser.setFoldersMissing(m_pathsInvalid);
    m_browser.setHighlightDays(m_config.H_DAYS);
    m_browser.setDataFolder(m_config.DATA.str());
    // The new tree lists the data folder itself: the update pass needs no listing of
    // its own.
    const auto showTree = [this] {
        // Valid paths get a tree rebuilt from the new data folder. Unusable ones get an empty tree
        // and node list, so no stale folder can be chosen.
        if (!m_pathsInvalid) {
            rebuildTree();
        } else {
            m_tree->clear();
            m_treeNodes.clear();
        }
    };
    // When busy, the tree is still refreshed at once instead of waiting for a pass.
    if (!startUpdatePass(showTree))
        showTree();
}

void CClipvaneDlg::runParameters()
{
    SettingsContext context = settingsContext();
    // The initial parameters command works on the shared configuration through the context.
    runInitialParametersCommand(context);
}

void CClipvaneDlg::runPanels()
{
    // Without a panel editor in the context, the command does nothing.
    if (!m_context.editPanels)
        return;
    m_context.editPanels(this, m_config);
    // The configuration is saved after the panel editor returns, and the user is told the outcome.
    clipvane::saveConfigTelling(settingsContext());
}

void CClipvaneDlg::showPanelStatus()
{
    PanelStatusContext context;
    context.prompt = m_context.prompt;
    // Modal: exec returns only when the status window closes.
    PanelStatusDlg dialog(m_config, std::nullopt, context, this);
    dialog.exec();
}

void CClipvaneDlg::editFileProperties()
{
    // Needs both a property editor and a selected library file.
    if (!m_context.editFileProperties || m_browser.selection().row < 0)
        return;
    // When the editor reports a change, both lists are redrawn, since library rows and project
    // rows may both show the altered properties.
    if (m_context.editFileProperties(this, m_browser, m_editor)) {
        m_libraryList->invalidateRows(0, m_browser.rowCount() - 1);
        redrawAll();
    }
}

void CClipvaneDlg::resizeEvent(QResizeEvent* event)
{
    // After the base handler, the menu bar is stretched to the new width and the anchors move the
    // controls relative to the least size.
    MyCDialog::resizeEvent(event);
    if (m_menuBar)
        m_menuBar->setGeometry(0, 0, width(), m_menuBar->height());
    m_anchors.place(size());
}

void CClipvaneDlg::reject()
{
    // Escape takes the close box's way, so unsaved changes are asked about.
    close();
}

void CClipvaneDlg::closeEvent(QCloseEvent* event)
{
    // A busy window refuses to close. m_closing refuses a second close request that arrives while
    // the session is still asking about the first.
    if (busy() || m_closing) {
        event->ignore();
        return;
    }
    m_closing = true;
    // The session may ask the user and save; false keeps both the window and the project.
    const bool mayClose = m_session.windowClosing();
    m_closing = false;
    if (!mayClose) {
        // "Storno", or a save that did not happen: the window and the project stay.
        event->ignore();
        return;
    }
    event->accept();
    // Ends the dialog's run once the session allows it.
    done(QDialog::Rejected);
}

} // namespace clipvane
