/*
 * The two settings commands run their dialog in an inner block, so it is destroyed before the
 * configuration is saved and, for the paths, checked again. Save failures are reported through the
 * context's prompt. runValueDialog maps a value request onto SetDlg and back.
 */
#include "ui/SettingsCommands.h"

#include <QDialog>
#include <QDir>

namespace clipvane {
void saveConfigTelling(const SettingsContext& context)
{
    if (saveConfig(context.config, context.configPath))
        return;
    // The settings would be gone at the next start; say so instead of failing silently.
    context.prompt.tell(QStringLiteral("Nastavení nelze uložit do souboru %1.")
                            .arg(QDir::toNativeSeparators(context.configPath)),
                        QStringLiteral("Chyba"), PromptIcon::Error);
}

bool checkDataPaths(const ConfigTAG& config, UserPrompt& prompt)
{
    if (!dataPathsMissing(config))
        return false;
    prompt.tell(kDataPathsMissingMessage, QStringLiteral("Chyba"), PromptIcon::Error);
    return true;
}

bool runDataPathsCommand(SettingsContext& context)
{
    {
        ConfigDlg dialog(context.config, context.parent);
        // An empty picker leaves the dialog's own default, the folder browser.
        if (context.pickFolder)
            dialog.pickFolder = context.pickFolder;
        dialog.exec();
    }
    saveConfigTelling(context);
    // The check runs after the save, on the folders just chosen.
    return checkDataPaths(context.config, context.prompt);
}

void runInitialParametersCommand(SettingsContext& context)
{
    {
        ParametryDlg dialog(context.config, context.parent);
        dialog.exec();
    }
    saveConfigTelling(context);
}

std::optional<quint32> runValueDialog(QWidget* parent, const ValueRequest& request)
{
    SetDlg dialog(parent);
    dialog.prompt = request.title;
    // The request's unsigned values are cast to the dialog's signed ones and the result back; a
    // minimum and maximum both 0 let SetDlg accept any number.
    dialog.value = static_cast<qint32>(request.startValue);
    dialog.minimum = static_cast<qint32>(request.minimum);
    dialog.maximum = static_cast<qint32>(request.maximum);
    // Any close other than OK gives no value.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return static_cast<quint32>(dialog.value);
}

} // namespace clipvane
