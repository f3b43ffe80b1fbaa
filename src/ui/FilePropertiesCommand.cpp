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
    dialog.takeOver = [&](const FileInfoTAG& record) {
        const FilePropsApplyResult result = applyFileProperties(browser, editor, record);
        if (result.status == FilePropsApplied::NotWritten) {
            prompt.tell(result.errorText, QStringLiteral("Chyba"), PromptIcon::Error);
            return false;
        }
        applied = result.status == FilePropsApplied::Applied;
        return true;
    };
    dialog.exec();
    return applied;
}

} // namespace clipvane
