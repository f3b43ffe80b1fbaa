#pragma once
// The commands of the "Nastavení" menu that run the settings dialogs, and the value dialog
// of the project editor's "Nastavit" buttons. The main window calls these; each runs its
// dialog modally and destroys it before returning.

#include "library/Config.h"
#include "model/ProjectEditor.h"
#include "platform/UserPrompt.h"
#include "ui/SettingsDialogs.h"

#include <optional>

class QWidget;

namespace clipvane {

struct SettingsContext {
    QWidget* parent = nullptr;
    ConfigTAG& config;
    UserPrompt& prompt;
    QString configPath = kConfigPath;
    // How the data-paths dialog picks folders; the folder browser when empty.
    FolderPicker pickFolder;
};

// Saves the configuration; tells the user when it could not be written (the settings
// would otherwise be gone at the next start without a word).
void saveConfigTelling(const SettingsContext& context);

// The start-up check of the two folders: true (folders invalid) when DATA or PROG does
// not exist, after telling the user so.
bool checkDataPaths(const ConfigTAG& config, UserPrompt& prompt);

// "Cesty k datům": runs ConfigDlg (whichever way it closes, what was chosen stays),
// saves the configuration and checks both folders again. Returns the new `pathsInvalid`;
// the caller then runs the library update and, when the folders are valid, rebuilds the
// library tree at DATA.
bool runDataPathsCommand(SettingsContext& context);

// "Počáteční parametry": runs ParametryDlg, then saves the configuration.
void runInitialParametersCommand(SettingsContext& context);

// The value dialog for ProjectEditor::askValue: the value on OK, nothing otherwise.
std::optional<quint32> runValueDialog(QWidget* parent, const ValueRequest& request);

} // namespace clipvane
