// clipvane: the desktop application. It starts the main window on the working folder
// (configuration, cache and programs as configured there) and ends when the window
// closes. It answers --help and --version on stdout without opening a window; every
// other argument is left to Qt, as before.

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

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "Použití: clipvane [--help | --version]\n"
    "\n"
    "Clipvane připravuje smyčku přehrávání LED panelů: knihovna klipů a obrázků, projekty,\n"
    "výpočet časů, skript program.prg a jeho přenos na panely.\n"
    "Běží v pracovní složce: nastavení BIN/CFG/ClipvaneCfg.xml, mezipaměť CACHE/.\n"
    "\n"
    "  --help      vypíše tuto nápovědu a skončí\n"
    "  --version   vypíše verzi a skončí\n"
    "\n"
    "Bez okna pracuje clipvane-cli (clipvane-cli --help).\n";

// The answer to --help or --version, when one of them is among the arguments. It is
// looked for before QApplication exists, because that needs a display: both must work
// in a terminal without one.
const char* informationRequested(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0)
            return kUsage;
        if (std::strcmp(argv[i], "--version") == 0)
            return "clipvane " CLIPVANE_VERSION_TEXT "\n";
    }
    return nullptr;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const char* text = informationRequested(argc, argv)) {
        std::fputs(text, stdout);
        return 0;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Clipvane"));
    QApplication::setApplicationVersion(QStringLiteral(CLIPVANE_VERSION_TEXT));
    QApplication::setDesktopFileName(QStringLiteral("cz.clipvane.clipvane"));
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
