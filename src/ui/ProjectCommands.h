#pragma once
// The main window's two commands of the panel workflow: showing a generated loop in the
// project dialog ("Vygenerovat projekt") and editing the panel connections ("SFTP
// přenos dat"). Each runs its dialog modally and destroys it before returning.

#include "library/Config.h"
#include "model/ProjectData.h"
#include "ui/ProjectDlg.h"

#include <functional>

class QWidget;

namespace clipvane {

class Clock;
class Shell;

// Runs the project dialog for the loop of `project`.
void runProjectDialog(QWidget* parent, ProjectData& project, const QString& projectName,
                      ConfigTAG& config, const ProjectDlgContext& context);

// The project dialog as the desktop runs it: message boxes on the dialog, `shell` and
// `clock`, and one SFTP client kept for every transfer of the run (it lives as long as
// the returned function). Fits MainWindowContext::showLoop.
std::function<void(QWidget*, ProjectData&, const QString&, ConfigTAG&)>
projectDialogRunner(Shell& shell, const Clock& clock);

// Runs the panel settings; whichever way they close, the typed values are in `config`
// and the caller saves it. Fits MainWindowContext::editPanels.
void runPanelSettings(QWidget* parent, ConfigTAG& config);

} // namespace clipvane
