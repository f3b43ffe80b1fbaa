#pragma once
// A Shell for tests: records what was opened and what was to go to the trash, and
// refuses the trash unless told otherwise (nothing leaves its place).

#include "platform/Shell.h"

#include <QStringList>

namespace clipvane::test {

class RecordingShell final : public Shell {
public:
    QStringList opened;
    QStringList trashed;
    bool trashSucceeds = false;

    bool openFile(const QString& path) override
    {
        opened.append(path);
        return true;
    }
    bool moveToTrash(const QString& path) override
    {
        trashed.append(path);
        return trashSucceeds;
    }
};

} // namespace clipvane::test
