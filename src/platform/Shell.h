#pragma once
// Shell: the seam for what the desktop's shell does for the system — opening a file
// with its associated program and moving files and folders to the trash.

#include <QString>

namespace clipvane {

class Shell {
public:
    virtual ~Shell() = default;
    // Opens the file with the program the desktop associates with it.
    virtual bool openFile(const QString& path) = 0;
    // Moves a file or folder to the trash; false when it is still in place.
    virtual bool moveToTrash(const QString& path) = 0;
};

// The freedesktop trash and the desktop's file associations.
class SystemShell final : public Shell {
public:
    bool openFile(const QString& path) override;
    bool moveToTrash(const QString& path) override;
};

} // namespace clipvane
