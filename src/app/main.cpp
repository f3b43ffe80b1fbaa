// clipvane: the desktop application. It starts the main window on the working folder
// (configuration, cache and programs as configured there) and ends when the window
// closes. It takes no command-line options.

#include "library/MediaProbe.h"
#include "platform/Clock.h"
#include "platform/Shell.h"
#include "ui/ClipvaneDlg.h"
#include "ui/Icons.h"
#include "ui/MessageBoxPrompt.h"
#include "ui/ProjectCommands.h"

#include <QApplication>
#include <QInputDialog>

namespace {

// Asks for a program name by typing it; the program dialogs replace this.
class TypedProgramDialogs final : public clipvane::ProjectDialogs {
public:
    std::optional<QString> chooseProgramToOpen(const QString&) override
    {
        return ask(QStringLiteral("Otevřít"));
    }
    std::optional<QString> chooseSaveAsName(const QString&) override
    {
        return ask(QStringLiteral("Uložit jako"));
    }

private:
    static std::optional<QString> ask(const QString& caption)
    {
        bool ok = false;
        const QString name =
            QInputDialog::getText(QApplication::activeWindow(), caption, QStringLiteral("Program:"),
                                  QLineEdit::Normal, QString(), &ok)
                .trimmed();
        if (!ok || name.isEmpty())
            return std::nullopt;
        return name;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Clipvane"));
    QApplication::setApplicationVersion(QStringLiteral(CLIPVANE_VERSION_TEXT));
    QApplication::setDesktopFileName(QStringLiteral("clipvane"));
    QApplication::setWindowIcon(clipvane::resourceIcon(131));

    clipvane::MessageBoxPrompt prompt;
    clipvane::SystemShell shell;
    clipvane::SystemClock clock;
    clipvane::FfmpegMediaProbe probe;
    TypedProgramDialogs dialogs;

    clipvane::MainWindowContext context;
    context.prompt = &prompt;
    context.shell = &shell;
    context.clock = &clock;
    context.probe = &probe;
    context.dialogs = &dialogs;
    context.showLoop = clipvane::projectDialogRunner(shell, clock);
    context.editPanels = clipvane::runPanelSettings;

    clipvane::CClipvaneDlg window(context);
    prompt.setOwner(&window);
    window.exec();
    return 0;
}
