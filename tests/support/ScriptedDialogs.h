#pragma once
// ProjectDialogs for tests: the open and save-as dialogs answer from planned lists
// (nothing chosen when a list is used up) and count how often they were shown. The
// save-as dialog tries its planned names in turn, as a user would after a failed save,
// until one is saved or the list is used up.

#include "model/ProjectSession.h"

#include <QList>

#include <optional>

namespace clipvane::test {

class ScriptedDialogs final : public ProjectDialogs {
public:
    QList<std::optional<QString>> openAnswers;
    QList<std::optional<QString>> saveAsAnswers;
    int openShown = 0;
    int saveAsShown = 0;

    std::optional<QString> chooseProgramToOpen(const QString&) override
    {
        ++openShown;
        return openAnswers.isEmpty() ? std::nullopt : openAnswers.takeFirst();
    }
    int saveAttempts = 0;

    std::optional<QString> chooseSaveAsName(const QString&, const SaveAttempt& save) override
    {
        ++saveAsShown;
        while (!saveAsAnswers.isEmpty()) {
            const std::optional<QString> name = saveAsAnswers.takeFirst();
            if (!name)
                return std::nullopt; // the user cancelled
            ++saveAttempts;
            if (save(*name))
                return name;
        }
        return std::nullopt;
    }
};

} // namespace clipvane::test
