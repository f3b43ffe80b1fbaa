// clipvane: the desktop application. It starts the main window on the working folder
// (configuration, cache and programs as configured there) and ends when the window
// closes. It takes no command-line options.

#include "library/MediaProbe.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "ui/ClipvaneDlg.h"
#include "ui/FilePropertiesCommand.h"
#include "ui/Icons.h"
#include "ui/MessageBoxPrompt.h"
#include "ui/ProgramDialogs.h"
#include "ui/ProjectCommands.h"
#include "ui/Translations.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Clipvane"));
    QApplication::setApplicationVersion(QStringLiteral(CLIPVANE_VERSION_TEXT));
    QApplication::setDesktopFileName(QStringLiteral("clipvane"));
    QApplication::setWindowIcon(clipvane::resourceIcon(131));
    clipvane::installCzechTranslations(application);

    clipvane::MessageBoxPrompt prompt;
    clipvane::SystemShell shell;
    clipvane::SystemClock clock;
    clipvane::FfmpegMediaProbe probe;
    clipvane::ProgramDialogs dialogs(nullptr, prompt, shell);

    clipvane::MainWindowContext context;
    context.prompt = &prompt;
    context.shell = &shell;
    context.clock = &clock;
    context.probe = &probe;
    context.dialogs = &dialogs;
    context.showLoop = clipvane::projectDialogRunner(shell, clock);
    context.editPanels = clipvane::runPanelSettings;
    context.editFileProperties = [&prompt](QWidget* parent, clipvane::LibraryBrowser& browser,
                                           clipvane::ProjectEditor& editor) {
        return clipvane::runFilePropertiesCommand(parent, browser, editor, prompt);
    };

    clipvane::CClipvaneDlg window(context);
    prompt.setOwner(&window);
    // The desktop reports later that it had no program for a file it was asked to open.
    shell.setOpenedHandler([&prompt](const QString& path, bool opened) {
        if (!opened)
            prompt.tell(clipvane::openFailedText(path), QStringLiteral("Chyba"),
                        clipvane::PromptIcon::Error);
    });
    dialogs.setParent(&window);
    window.exec();
    return 0;
}
