#pragma once
// ProjectDialogs for tests: the open and save-as dialogs answer from planned lists
// (nothing chosen when a list is used up) and count how often they were shown.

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
    std::optional<QString> chooseSaveAsName(const QString&) override
    {
        ++saveAsShown;
        return saveAsAnswers.isEmpty() ? std::nullopt : saveAsAnswers.takeFirst();
    }
};

} // namespace clipvane::test
