#pragma once
// Shell: the seam for what the desktop's shell does for the system — opening a file
// with its associated program and moving files and folders to the trash.

#include "platform/Result.h"

#include <QString>

#include <functional>

namespace clipvane {

class UserPrompt;

class Shell {
public:
    virtual ~Shell() = default;
    // Opens the file with the program the desktop associates with it; fails with the
    // text the user is told (openFailedText) when the desktop could not take it.
    [[nodiscard]] virtual Result<void> openFile(const QString& path) = 0;
    // Moves a file or folder to the trash; fails, with why, when it is still in place.
    [[nodiscard]] virtual Result<void> moveToTrash(const QString& path) = 0;
};

// The freedesktop trash and the desktop's file associations. A file is opened with
// "xdg-open" where there is one: it is started at once and its result arrives later, so
// a desktop without a program for the file is reported through the handler of
// setOpenedHandler (on the thread's event loop, with `opened` false). Without "xdg-open"
// Qt's own means are tried and their result is returned at once.
class SystemShell final : public Shell {
public:
    Result<void> openFile(const QString& path) override;
    Result<void> moveToTrash(const QString& path) override;

    using OpenedHandler = std::function<void(const QString& path, bool opened)>;
    void setOpenedHandler(OpenedHandler handler) { m_opened = std::move(handler); }

private:
    OpenedHandler m_opened;
};

// What the user is told when the desktop cannot open `path`.
QString openFailedText(const QString& path);
// Opens `path` through `shell` and tells the user ("Chyba") when it cannot be opened.
// True when the shell took it.
bool openOrTell(Shell& shell, UserPrompt& prompt, const QString& path);

} // namespace clipvane
