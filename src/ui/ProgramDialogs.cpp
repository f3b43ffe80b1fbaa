/*
 * Runs the dialogs that pick a program to open or a name to save under. Each returns the chosen
 * name, or nothing when the dialog is cancelled or its result is empty. For Save As, the dialog
 * gets a trySave callback: it runs the caller's save first and, only when that succeeds, stores
 * the typed description in the new program's folder while the dialog is still open.
 */
#include "ui/ProgramDialogs.h"

#include "platform/UserPrompt.h"
#include "store/ProgramSave.h"
#include "ui/OpenDlg.h"
#include "ui/SaveAsDlg.h"

#include <QDir>

namespace clipvane {

ProgramDialogs::ProgramDialogs(QWidget* parent, UserPrompt& prompt, Shell& shell)
    : m_parent(parent), m_prompt(prompt), m_shell(shell)
{
}

std::optional<QString> ProgramDialogs::chooseProgramToOpen(const QString& programsRoot)
{
    OpenDlg dialog(programsRoot, m_shell, m_parent);
    if (m_dialogPrompt)
        dialog.setPrompt(m_dialogPrompt);
    if (dialog.exec() != QDialog::Accepted || dialog.result.isEmpty())
        return std::nullopt;
    return dialog.result;
}

std::optional<QString> ProgramDialogs::chooseSaveAsName(const QString& programsRoot,
                                                        const SaveAttempt& save)
{
    SaveAsDlg dialog(programsRoot, m_parent);
    if (m_dialogPrompt)
        dialog.setPrompt(m_dialogPrompt);
    // The callback reads dialog.description through the by-reference capture, so it stores what is
    // typed at the moment of the save; a failed save returns false and stores nothing.
    dialog.trySave = [&](const QString& name) {
        if (!save(name))
            return false;
        storeDescription(ProjectSession::folderOf(programsRoot, name), dialog.description);
        return true;
    };
    if (dialog.exec() != QDialog::Accepted || dialog.result.isEmpty())
        return std::nullopt;
    return dialog.result;
}

void ProgramDialogs::storeDescription(const QString& programFolder, const QString& description)
{
    // Only a description the user typed is stored: saving again without one keeps the
    // program's own. The project is saved by now, so a description that cannot be
    // stored is told and the save stands.
    if (description.trimmed().isEmpty())
        return;
    QString reason;
    // On failure writeProgramText fills `reason`, which the message shows after the full native
    // path of program.txt.
    if (!writeProgramText(programFolder, description, &reason)) {
        m_prompt.tell(QStringLiteral("Popis programu nelze uložit do souboru\r\n%1\r\n(%2)")
                          .arg(QDir::toNativeSeparators(
                                   QDir(programFolder).filePath(QStringLiteral("program.txt"))),
                               reason),
                      QStringLiteral("Chyba"), PromptIcon::Error);
    }
}

} // namespace clipvane
