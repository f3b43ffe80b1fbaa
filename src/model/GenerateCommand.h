#pragma once
// The generate command ("Vygenerovat projekt"): the checks that decide whether the loop
// may be built, the build itself, and the messages the user sees on the way. The window
// acts on the outcome (runs Save As, or shows the loop in the project dialog).

#include <QString>
#include <QtGlobal>

#include <optional>

namespace clipvane {

class ProjectData;
class UserPrompt;

enum class GenerateOutcome {
    NothingToDo,    // the project has no items
    SaveAsFirst,    // never saved: the user was told, the window runs Save As
    LengthRefused,  // the requested length is shorter than the base length
    TooManyEntries, // the loop would have more than kMostLoopEntries entries
    ShowLoop,       // the loop was built; show it
};

// The caller has refreshed the times after the last edit (extRepeat, baseLength and
// baseText are current); this does not refresh them again. `seed` fixes the random
// source (tests, the command-line companion); without it the current time is used.
GenerateOutcome generateLoop(ProjectData& project, const QString& projectName, UserPrompt& prompt,
                             std::optional<quint32> seed = std::nullopt);

} // namespace clipvane
