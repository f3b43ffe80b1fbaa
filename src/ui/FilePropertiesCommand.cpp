/*
 * Shows the file properties dialog over a copy of the selected library record and applies what the
 * dialog saves; the dialog's callback decides whether it closes, and the caller learns whether
 * anything was applied.
 */
#include "ui/FilePropertiesCommand.h"

#include "library/LibraryBrowser.h"
#include "model/FilePropsApply.h"
#include "platform/UserPrompt.h"
#include "ui/SouborDlg.h"

namespace clipvane {

bool runFilePropertiesCommand(QWidget* parent, LibraryBrowser& browser, ProjectEditor& editor,
                              UserPrompt& prompt)
{
    if (browser.selection().row < 0)
        return false;
    SouborDlg dialog(parent);
    dialog.record = browser.selection().record;
    bool applied = false;
    // Returning false keeps the dialog open, which happens only for NotWritten; any other failure
    // closes it with `applied` left false.
    dialog.takeOver = [&](const FileInfoTAG& record) {
        const Result<int, FilePropsFailure> result = applyFileProperties(browser, editor, record);
        if (!result && result.kind() == FilePropsFailure::NotWritten) {
            prompt.tell(result.reason(), QStringLiteral("Chyba"), PromptIcon::Error);
            return false;
        }
        applied = result.ok();
        return true;
    };
    dialog.exec();
    return applied;
}

} // namespace clipvane
