#pragma once
// CClipvaneDlg: the main window. The upper half browses the media library (folder tree,
// file list, preview, search), the lower half edits the open project (item list, value
// buttons, times and statistics), and the menu runs the project, library and settings
// commands.
//
// The window decides nothing itself: it turns the controls' notifications into calls on
// LibraryBrowser, ProjectEditor, ProjectSession, the generate command and the settings
// commands, and shows what they return. Everything a person must answer goes through
// the UserPrompt it is given, so the window runs in a test with scripted answers.

#include "library/Config.h"
#include "library/LibraryBrowser.h"
#include "model/ProjectData.h"
#include "model/ProjectEditor.h"
#include "model/ProjectSession.h"
#include "ui/Anchors.h"
#include "ui/MyCDialog.h"
#include "ui/SettingsCommands.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QMenuBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace clipvane {

class Clock;
class ListCtrlEx;
class MediaProbe;
class PreviewBox;
class ProgressDlg;
class Shell;
class UpdateJob;
struct LibraryUpdateSummary;
class UserPrompt;

// What the main window works with. Everything is owned by the caller and outlives the
// window.
struct MainWindowContext {
    UserPrompt* prompt = nullptr;
    Shell* shell = nullptr;
    const Clock* clock = nullptr;
    MediaProbe* probe = nullptr;
    // The open and save-as dialogs of the programs tree.
    ProjectDialogs* dialogs = nullptr;
    QString configPath = kConfigPath;
    // How the data-paths dialog picks folders; the folder browser when empty.
    FolderPicker pickFolder;
    // Shows a generated loop (the project dialog); nothing happens without one.
    std::function<void(QWidget* parent, ProjectData& project, const QString& projectName,
                       ConfigTAG& config)>
        showLoop;
    // The panel connections settings; the menu entry does nothing without one. The
    // window saves the configuration afterwards.
    std::function<void(QWidget* parent, ConfigTAG& config)> editPanels;
    // Button "Nastavit vlastnosti souboru": edits the selected library file's properties;
    // true when they were changed (the window then repaints both lists).
    std::function<bool(QWidget* parent, LibraryBrowser& browser, ProjectEditor& editor)>
        editFileProperties;
};

class CClipvaneDlg final : public MyCDialog, private ProjectView, private SessionView {
    Q_OBJECT
public:
    // Numbers of the window's controls.
    enum Control {
        Tree = 1228,
        Preview = 1001,
        OpenFile = 1003,
        Generate = 1013,
        LibraryList = 1019,
        Insert = 1007,
        FileName = 1006,
        FileProperties = 1035,
        Search = 1053,
        ItemList = 1020,
        Total = 1024,
        Times = 1008,
        FillMode = 1028,
        Statistics = 1014,
        RepeatUp = 1016,
        RepeatDown = 1017,
        RepeatSet = 1031,
        PriorityUp = 1018,
        PriorityDown = 1021,
        PrioritySet = 1032,
        PictureTimeUp = 1022,
        PictureTimeDown = 1023,
        PictureTimeSet = 1033,
        ExclusiveUp = 1025,
        ExclusiveDown = 1026,
        MoveUp = 1027,
        MoveDown = 1030,
        Sort = 1054,
        Remove = 1009,
        Repeat = 1029,
        PictureTime = 1034,
    };
    // Numbers of the menu commands.
    enum Command {
        CommandNew = 32774,
        CommandOpen = 32775,
        CommandClose = 32776,
        CommandSave = 32778,
        CommandSaveAs = 32780,
        CommandUpdate = 32784,
        CommandDataPaths = 32782,
        CommandCategories = 32787,
        CommandParameters = 32789,
        CommandPanels = 32791,
        CommandPanelStatus = 32793,
    };

    static const DialogDesc& templateDesc();

    explicit CClipvaneDlg(const MainWindowContext& context, QWidget* parent = nullptr);
    ~CClipvaneDlg() override;

    // The menu command with `number`, or null.
    QAction* command(int number) const;
    QMenuBar* menuBar() const { return m_menuBar; }

    ConfigTAG& config() { return m_config; }
    ProjectData& project() { return m_project; }
    ProjectEditor& editor() { return m_editor; }
    ProjectSession& session() { return m_session; }
    LibraryBrowser& browser() { return m_browser; }
    bool pathsInvalid() const { return m_pathsInvalid; }
    // True once the start-up library update has run.
    bool startupUpdateDone() const { return m_startupUpdateDone; }

    // The library update command: the update pass with the progress window, then the
    // list of the current folder again. Returns at once; the window stays busy until the
    // pass has ended.
    void runLibraryUpdate();
    // True while a library update pass runs.
    bool updateRunning() const { return m_updateJob != nullptr; }

    // The size the window opens at on a screen whose available area is `available`, for
    // a window frame of `frame` (title bar and borders).
    QSize openingSize(const QRect& available, QSize frame) const;

    void reject() override;

protected:
    void onInitDialog() override;
    void onBoundChange(int ctrlId) override;
    void closeEvent(QCloseEvent* event) override;
    // The lists take the room the window grows by; see the placements in ClipvaneDlg.cpp.
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // ProjectView
    void setItemCount(int count) override;
    void redrawRow(int row) override;
    void redrawAll() override;
    void selectionMoved() override;
    void ensureVisible(int row) override;
    void timesChanged() override;
    // SessionView
    void headerChanged() override;
    void titleAndMenusChanged() override;

    // Starts the update pass with the progress window; `then` runs once the pass has ended
    // and its messages have been told. False (and `then` never runs) when another long
    // operation is running.
    bool startUpdatePass(std::function<void()> then);
    void updatePassEnded(const LibraryUpdateSummary& summary);
    void showUpdatedLibrary();
    void createMenu();
    void connectControls();
    void setUpLists();
    void rebuildTree();
    // Fills the tree control from the browser's tree, its current folder selected.
    void fillTree();
    void showLibraryList();
    void showLibrarySelection();
    void selectLibraryRow(int row);
    void onTreeSelectionChanged();
    void onLibrarySelectionChanged();
    void onItemSelectionChanged();
    void insertSelectedFile();
    void generate();
    void runDataPaths();
    void runParameters();
    void runPanels();
    // "Stav panelů": the status of every named panel.
    void showPanelStatus();
    void editFileProperties();
    void applyTitleAndMenus();
    SettingsContext settingsContext();
    // True while a long operation or a modal command runs from this window.
    bool busy() const { return m_busy > 0; }

    MainWindowContext m_context;
    ConfigTAG m_config;
    ProjectData m_project;
    ProjectEditor m_editor;
    ProjectSession m_session;
    LibraryBrowser m_browser;
    bool m_pathsInvalid = false;
    bool m_startupUpdateDone = false;
    QString m_searchText; // at most 29 characters
    int m_busy = 0;
    // > 0 while the window itself moves a list's selection, so that the move is not
    // taken for the user's.
    int m_syncing = 0;
    bool m_closing = false;

    QMenuBar* m_menuBar = nullptr;
    QHash<int, QAction*> m_commands;
    QPointer<QTreeWidget> m_tree;
    QPointer<ListCtrlEx> m_libraryList;
    QPointer<ListCtrlEx> m_itemList;
    QPointer<PreviewBox> m_preview;
    QList<QTreeWidgetItem*> m_treeNodes; // node of each tree entry, in tree order
    // Each control's place at the window's base (smallest) size, in template order.
    AnchoredControls m_anchors;
    QSize m_openingSize;
    bool m_placedOnScreen = false;
    // The update pass while it runs, its progress window and what follows it.
    std::unique_ptr<ProgressDlg> m_updateProgress;
    std::unique_ptr<UpdateJob> m_updateJob;
    std::function<void()> m_afterUpdate;
};

} // namespace clipvane
