#pragma once
// Saving the panel script "program.prg" of the generated loop into a program folder:
// the overwrite question, the atomic write, and the error the user sees when the file
// cannot be written completely (the send button must then stay disabled).

#include "platform/Result.h"

#include <QString>

namespace clipvane {

class Clock;
class ProjectData;
class UserPrompt;

enum class ScriptSaveResult {
    Written,  // the script is on disk, complete
    Declined, // the user did not want to overwrite the existing program
    Failed,   // the file could not be written; the user was told, the old file is intact
};

// The fixed name of the script in a program folder.
inline const QString kProgramScriptName = QStringLiteral("program.prg");

// Writes the script of `project.loop` as "program.prg" in `projectFolder` (an existing
// file is found without regard to letter case). When that file exists and is not empty,
// asks first whether to overwrite the program `projectName`.
ScriptSaveResult saveProgramScript(const ProjectData& project, const QString& projectFolder,
                                   const QString& projectName, UserPrompt& prompt,
                                   const Clock& clock);

// Writes the script to `path` atomically (a temporary file renamed over the target), no
// questions asked. On failure leaves any old file as it was; the failure's reason is the
// user's message.
[[nodiscard]] Result<void> writeProgramScriptFile(const ProjectData& project, const QString& path,
                                                  const Clock& clock);

} // namespace clipvane
