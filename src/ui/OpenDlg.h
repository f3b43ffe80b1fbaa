#pragma once
// OpenDlg: choosing a program to open. The folder tree of the programs root beside the
// list of the programs in the selected folder, sorted by name or by date (newest first),
// with type-ahead in the search edit (a text ending in "\" jumps to a folder), a search
// across all folders, and deletion of a program into the trash. `result` is the chosen
// program's name below the root ("2024\jaro") when the dialog ends with OK. The dialog
// may be made larger than its template: the list and the tree take the room.
//
// The tree and the list show the process-wide `programDirs` and `programList`.

#include "platform/FixedText.h"
#include "platform/UserPrompt.h"
#include "ui/Anchors.h"
#include "ui/MyCDialog.h"

#include <functional>

namespace clipvane {

class ListCtrlEx;
class Shell;

class OpenDlg final : public MyCDialog {
    Q_OBJECT
public:
    enum Control {
        List = 8000,
        FolderLabel = 8001,
        Tree = 8002,
        EndSearch = 8003,
        SearchLabel = 8011,
        SearchEdit = 8012,
        Delete = 8013,
        StartSearch = 8014,
    };
    // Columns of the program list, left to right.
    enum Column : int { NameColumn, DateColumn, DescriptionColumn };
    static const DialogDesc& templateDesc();

    // `shell` moves deleted programs to the trash.
    OpenDlg(const QString& root, Shell& shell, QWidget* parent = nullptr);

    QString root;
    QString result;
    QString relDir;        // the listed tree folder; empty for the root
    QString currentFolder; // root joined with relDir
    int sortKey = 0;       // ProgramSort: 0 by name, 1 by date
    FixedText<30> searchText;
    int searchMode = 0; // 1 while a search result is shown

    // Asks the delete question; a message box with "Ne" as its default button unless
    // replaced.
    std::function<Answer(const QString& text, const QString& caption)> askDelete;

    ListCtrlEx* list() const;

    void refreshProgramList();
    void sortByColumn(int column);
    void typeAhead();
    void startSearch();
    void endSearch();
    void openSelected();
    void deleteSelected();
    // The selected row's program name below the root; empty without a selection.
    QString selectedProgram() const;

    // OK (button, Enter, double-click) opens the selected program; Cancel forgets it.
    void accept() override;
    void reject() override;

protected:
    void onInitDialog() override;
    void onBoundChange(int ctrlId) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onTreeSelectionChanged();
    // Selects entry `index` of the tree and lists it once.
    void selectFolder(int index);
    // Shows the list's new content: its row count, sorted by the current key.
    void showSortedList();
    void selectRow(int row);
    void runSearch(const QString& text);

    Shell& m_shell;
    // True while the program selects a tree node itself and lists the folder on its own.
    bool m_selectingFolder = false;
    // The text whose result is shown while `searchMode` is 1.
    QString m_searchedText;
    AnchoredControls m_anchors;
};

} // namespace clipvane
