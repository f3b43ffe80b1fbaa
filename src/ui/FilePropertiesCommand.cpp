#include "ui/FilePropertiesCommand.h"

#include "library/LibraryBrowser.h"
#include "model/FilePropsApply.h"
#include "platform/UserPrompt.h"
#include "ui/SouborDlg.h"

namespace clipvane {

bool runFilePropertiesCommand(FilePropertiesContext& context)
{
    const LibrarySelection& selection = context.browser.selection();
    if (selection.row < 0)
        return false;
    FileInfoTAG record;
    {
        SouborDlg dialog(context.parent);
        dialog.record = selection.record;
        if (dialog.exec() != QDialog::Accepted)
            return false;
        record = dialog.record;
    }

    const FilePropsApplyResult result =
        applyFileProperties(context.browser, context.editor, record);
    switch (result.status) {
    case FilePropsApplied::Applied:
        if (result.libraryRow >= 0 && context.redrawLibraryRow)
            context.redrawLibraryRow(result.libraryRow);
        return true;
    case FilePropsApplied::NotWritten:
        context.prompt.tell(result.errorText, QStringLiteral("Chyba"), PromptIcon::Error);
        return false;
    case FilePropsApplied::NoFile:
        return false;
    }
    return false;
}

} // namespace clipvane
