#pragma once
// A Shell for tests: records what was opened and what was to go to the trash, and
// refuses the trash unless told otherwise (nothing leaves its place); opening succeeds
// unless told otherwise.

#include "platform/Shell.h"

#include <QStringList>

namespace clipvane::test {

class RecordingShell final : public Shell {
public:
    QStringList opened;
    QStringList trashed;
    bool trashSucceeds = false;
    bool openSucceeds = true; // false: the desktop has no program for any file

    Result<void> openFile(const QString& path) override
    {
        opened.append(path);
        return openSucceeds ? Result<void>() : Result<void>::failed(openFailedText(path));
    }
    Result<void> moveToTrash(const QString& path) override
    {
        trashed.append(path);
        return trashSucceeds ? Result<void>()
                             : Result<void>::failed(QStringLiteral("test: koš odmítá"));
    }
};

} // namespace clipvane::test
