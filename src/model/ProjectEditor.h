#pragma once
// ProjectEditor: every edit of the open project that the project half of the main window
// offers — inserting a library file, the +/- buttons, the value dialogs, moving, removing
// and sorting items, and taking over new file properties — together with the selection
// of the item list, which the edits read and move.
//
// The editor owns no widget. It tells a ProjectView what to redraw and where the
// selection went, and asks its questions through a UserPrompt.

#include "model/ProjectData.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace clipvane {

class UserPrompt;

// The codes of editSelected; 10, 12 and 14 carry a value.
enum class EditCode : int {
    RepeatUp = 0,
    RepeatDown = 1,
    PriorityUp = 2,
    PriorityDown = 3,
    PictureTimeUp = 4,
    PictureTimeDown = 5,
    ExclusiveUp = 6,
    ExclusiveDown = 7,
    SetRepeat = 10,
    SetPriority = 12,
    SetPictureTime = 14,
};

// The three "Nastavit" buttons.
enum class ValueKind { Repeat, Priority, PictureTime };

enum class Direction { Up, Down };

struct ValueRequest {
    QString title;
    quint32 startValue = 0;
    // The values the dialog accepts.
    quint32 minimum = 0;
    quint32 maximum = 0;
};

// What the item list widget does when the editor tells it to.
class ProjectView {
public:
    virtual ~ProjectView() = default;
    virtual void setItemCount(int /*count*/) {}
    virtual void redrawRow(int /*row*/) {}
    virtual void redrawAll() {}
    // The editor moved the selection or the focus (read them from the editor).
    virtual void selectionMoved() {}
    virtual void ensureVisible(int /*row*/) {}
    // The times text and statistics text have new values.
    virtual void timesChanged() {}
};

class ProjectEditor {
public:
    ProjectEditor(ProjectData& project, UserPrompt& prompt);

    void setView(ProjectView* view) { m_view = view; }
    ProjectData& project() { return m_project; }
    const ProjectData& project() const { return m_project; }

    // Whether a project is open; while none is, nothing can be inserted.
    bool projectOpen = false;

    // Selection of the item list: rows in ascending order, and the focused row (-1 none).
    const QList<int>& selectedRows() const { return m_selected; }
    int focusRow() const { return m_focus; }
    void setSelection(QList<int> rows, int focusRow = -1);
    // No row selected or focused, and the view told so (a new or reopened project starts
    // without the previous project's selection).
    void clearSelection();

    // Appends the library file `key` with its properties; selects the new last row.
    void insertSelectedFile(const QString& key, const FilePropsTAG& props);
    // Applies one edit code to every selected row, then refreshes the times once.
    void editSelected(EditCode code, quint32 value = 0);
    // Title and starting value of a value dialog (from the first selected item); none
    // when no row is selected.
    std::optional<ValueRequest> valueRequest(ValueKind kind) const;
    // Applies a confirmed value to the selection, brought into the request's range.
    void applyValue(ValueKind kind, quint32 value);
    // The whole "Nastavit" command: `dialog` shows the value dialog and returns the value
    // on OK, nothing on Cancel.
    using ValueDialog = std::function<std::optional<quint32>(const ValueRequest&)>;
    void askValue(ValueKind kind, const ValueDialog& dialog);
    // Swaps the one selected item with its neighbour; the selection travels with it.
    void moveItem(Direction direction);
    // Asks, then removes the selected items.
    void removeMarked();
    // Asks, then sorts the items by PATH in the Czech collation.
    void sortItems();
    // New properties of a library file: the first item with exactly this PATH takes them.
    void updateFileInfo(const QString& key, const FilePropsTAG& props);

    // Extension, statistics and times text after every change of the project.
    void refreshTimes();
    const QString& timesText() const { return m_timesText; }

private:
    void selectOnly(int row);
    void redrawRow(int row);

    ProjectData& m_project;
    UserPrompt& m_prompt;
    ProjectView* m_view = nullptr;
    QList<int> m_selected;
    int m_focus = -1;
    QString m_timesText;
};

} // namespace clipvane
