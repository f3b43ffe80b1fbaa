#pragma once
// ProgramDialogs: the desktop's side of the project session's dialogs. Open runs
// OpenDlg, Save As runs SaveAsDlg at the programs root; a description typed when saving
// is stored as the program's "program.txt" once the project has been saved there, while
// the dialog is still open.

#include "model/ProjectSession.h"

#include <QPointer>
#include <QWidget>

namespace clipvane {

class Shell;
class UserPrompt;

class ProgramDialogs final : public ProjectDialogs {
public:
    // `parent` (may be null) is the window the dialogs belong to; `prompt` tells the user
    // when a description could not be stored; `shell` moves deleted programs to the trash.
    ProgramDialogs(QWidget* parent, UserPrompt& prompt, Shell& shell);

    void setParent(QWidget* parent) { m_parent = parent; }
    // Where the dialogs' own messages go; message boxes on each dialog unless set.
    void setDialogPrompt(UserPrompt* prompt) { m_dialogPrompt = prompt; }

    std::optional<QString> chooseProgramToOpen(const QString& programsRoot) override;
    std::optional<QString> chooseSaveAsName(const QString& programsRoot,
                                            const SaveAttempt& save) override;

private:
    QPointer<QWidget> m_parent;
    UserPrompt& m_prompt;
    Shell& m_shell;
    UserPrompt* m_dialogPrompt = nullptr;

    void storeDescription(const QString& programFolder, const QString& description);
};

} // namespace clipvane
