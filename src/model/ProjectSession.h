#pragma once
// ProjectSession: the life of the open project — New, Open, Close, Save, Save As, the
// unsaved-changes check with its scratch file, closing the window, and the title and
// menu state that follow.
//
// Choosing a program to open and a name to save as are dialogs of the window; they
// reach the session through ProjectDialogs, questions through UserPrompt, so every flow
// runs in a test.

#include "model/ProjectData.h"

#include <QString>

#include <functional>
#include <optional>

namespace clipvane {

class ProjectEditor;
class UserPrompt;

// The settings the session reads: the programs root and the defaults of new projects.
struct ProjectDefaults {
    QString programsRoot; // absolute native path
    quint32 FILLMODE = 0;
    quint32 REPEAT = 0;
    quint32 BTIME = 0;
};

class ProjectDialogs {
public:
    virtual ~ProjectDialogs() = default;
    // The open dialog at the programs root: a program name ("2024\jaro"), or nothing.
    virtual std::optional<QString> chooseProgramToOpen(const QString& programsRoot) = 0;
    // Saves the project under a program name the save-as dialog gives; true when it was
    // saved. On false the user has been told why.
    using SaveAttempt = std::function<bool(const QString& programName)>;
    // The save-as dialog at the programs root. Each name the user confirms goes to `save`
    // while the dialog is still open: a name that could not be saved leaves the dialog
    // open with everything typed, so the user can change it or try again. Returns the
    // name that was saved, or nothing when the user gave up.
    virtual std::optional<QString> chooseSaveAsName(const QString& programsRoot,
                                                    const SaveAttempt& save) = 0;
};

// What the window does when the session tells it to.
class SessionView {
public:
    virtual ~SessionView() = default;
    // The header (TOTAL, FILLMODE, REPEAT, BTIME) changed: copy it into the controls.
    virtual void headerChanged() {}
    // projectOpen or projectName changed: update the title, menus and project half.
    virtual void titleAndMenusChanged() {}
};

struct MenuState {
    bool closeEnabled = false;  // "Zavřít"
    bool saveEnabled = false;   // "Uložit"
    bool saveAsEnabled = false; // "Uložit jako ..."
    bool pathsEnabled = true;   // "Cesty k datům"
    bool projectHalfVisible = false;
};

class ProjectSession {
public:
    using DefaultsProvider = std::function<ProjectDefaults()>;

    ProjectSession(ProjectEditor& editor, UserPrompt& prompt, ProjectDialogs& dialogs,
                   DefaultsProvider defaults);

    void setView(SessionView* view) { m_view = view; }

    // Set whenever the window checks the data and programs folders.
    bool pathsInvalid = false;

    bool projectOpen() const;
    const QString& projectName() const { return m_projectName; }
    const QString& projectFolder() const { return m_projectFolder; }

    // New, Open and Close ask about unsaved changes first; "Storno", or a "Ano" that
    // did not end in a saved project, cancels them and nothing changes.
    void newProject();
    void openProject();
    // Opens the named program without the open dialog (used by the command line). A
    // project file that can be read only in part is refused with a message, and no
    // project is open then.
    void openProgram(const QString& programName);
    void closeProject();
    // Save and Save As tell the user when the project could not be written; the project
    // then stays unsaved (a failed Save As keeps the previous name and folder). True when
    // the project was saved.
    bool save();
    bool saveAs();
    // Closing the main window with its close box or Escape: false when the window must
    // stay open.
    bool windowClosing();
    // The unsaved-changes check: asks "Ano" / "Ne" / "Storno" and saves on "Ano". True
    // when the command that asked may go on: nothing to save, "Ne", or saved; false for
    // "Storno" and for a "Ano" whose save failed or whose Save As was cancelled.
    bool confirmUnsaved();

    QString titleText() const;
    MenuState menuState() const;

    // The folder of a program: the programs root joined with the name's levels.
    static QString folderOf(const QString& programsRoot, const QString& programName);

private:
    // False when the project file was refused (the user has been told).
    bool loadFromFolder();
    bool saveTelling(const QString& folder);
    void applyDefaults(const ProjectDefaults& defaults);
    void notifyTitle();
    void notifyHeader();

    ProjectEditor& m_editor;
    UserPrompt& m_prompt;
    ProjectDialogs& m_dialogs;
    DefaultsProvider m_defaults;
    SessionView* m_view = nullptr;
    QString m_projectName;
    QString m_projectFolder;
};

} // namespace clipvane
