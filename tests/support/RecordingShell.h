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

    bool openFile(const QString& path) override
    {
        opened.append(path);
        return openSucceeds;
    }
    bool moveToTrash(const QString& path) override
    {
        trashed.append(path);
        return trashSucceeds;
    }
};

} // namespace clipvane::test
