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
    FileInfoTAG record;
    {
        SouborDlg dialog(parent);
        dialog.record = browser.selection().record;
        if (dialog.exec() != QDialog::Accepted)
            return false;
        record = dialog.record;
    }

    const FilePropsApplyResult result = applyFileProperties(browser, editor, record);
    if (result.status == FilePropsApplied::NotWritten)
        prompt.tell(result.errorText, QStringLiteral("Chyba"), PromptIcon::Error);
    return result.status == FilePropsApplied::Applied;
}

} // namespace clipvane
