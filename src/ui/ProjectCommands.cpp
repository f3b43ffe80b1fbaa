/*
 * Runs the dialogs behind the main window's panel commands; each one is modal on the stack and is
 * gone once exec returns. projectDialogRunner wraps the project dialog in a function that builds a
 * fresh context on every call.
 */
#include "ui/ProjectCommands.h"

#include "store/SftpClient.h"
#include "ui/DlgCTabCtrl.h"
#include "ui/SftpTabDlg.h"

#include <memory>

namespace clipvane {

void runProjectDialog(QWidget* parent, ProjectData& project, const QString& projectName,
                      ConfigTAG& config, const ProjectDlgContext& context)
{
    ProjectDlg dialog(project, projectName, config, context, parent);
    dialog.exec();
}

std::function<void(QWidget*, ProjectData&, const QString&, ConfigTAG&)>
projectDialogRunner(Shell& shell, const Clock& clock)
{
    // The lambda captures shell and clock by reference, so both must outlive the returned
    // function.
    return [&shell, &clock](QWidget* parent, ProjectData& project, const QString& projectName,
                            ConfigTAG& config) {
        ProjectDlgContext context;
        // Without a prompt of its own the dialog asks and tells in message boxes on itself.
        context.shell = &shell;
        context.clock = &clock;
        // A new factory is made on each call, so every run of the dialog gets its own.
        context.sftpClients = Libssh2SftpClient::factory();
        runProjectDialog(parent, project, projectName, config, context);
    };
}

void runPanelSettings(QWidget* parent, ConfigTAG& config)
{
    SftpTabDlg dialog(config, parent);
    dialog.exec();
}

} // namespace clipvane
