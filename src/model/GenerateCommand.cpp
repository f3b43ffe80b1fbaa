/*
 * Runs the generate command's checks in a fixed order: an empty project returns silently, while an
 * unsaved project, a refused length or too many entries each tell the user why and return their
 * own outcome. Only when every check passes are unscriptable names reported, the loop built with
 * the optional seed, and a broken exclusive split reported. Every refusal returns before
 * buildLoop, so the project's previous loop stays as it was.
 */
#include "model/GenerateCommand.h"

#include "model/ProjectData.h"
#include "platform/UserPrompt.h"

#include <QStringList>

namespace clipvane {

GenerateOutcome generateLoop(ProjectData& project, const QString& projectName, UserPrompt& prompt,
                             std::optional<quint32> seed)
{
    const QString caption = QStringLiteral("Vygenerovat projekt");

    if (project.items.isEmpty())
        return GenerateOutcome::NothingToDo;

    // The script goes into the project's program folder, so the project needs one.
    if (projectName.isEmpty()) {
        prompt.tell(QStringLiteral("Nový projekt je nutné nejdříve uložit.\r\n"
                                   "Až potom je možné vygenerovat projekt."),
                    caption, PromptIcon::Warning);
        return GenerateOutcome::SaveAsFirst;
    }

    // A base length equal to the requested one still fits; only a longer one is refused.
    if (project.TOTAL != 0 && project.baseLength > project.requestedSeconds()) {
        prompt.tell(QStringLiteral("Požadovaná délka smyčky    %1 minut    je menší než "
                                   "minimální délka smyčky    %2 !")
                        .arg(QString::number(project.TOTAL), project.baseText),
                    caption, PromptIcon::Error);
        return GenerateOutcome::LengthRefused;
    }

    if (project.entryCount() > kMostLoopEntries) {
        prompt.tell(QStringLiteral("Smyčka by měla %1 položek, vygenerovat lze nejvýše %2 "
                                   "položek.\r\nSnižte počet opakování.")
                        .arg(project.entryCount())
                        .arg(kMostLoopEntries),
                    caption, PromptIcon::Error);
        return GenerateOutcome::TooManyEntries;
    }

    // Names the panel script cannot carry are left out of it; the user hears which.
    QStringList unsafe;
    for (const PrjInfoTAG& item : project.items) {
        if (isScriptSafeKey(item.PATH))
            continue;
        const QString shown = printableKey(item.PATH);
        // Duplicates are dropped by their printable form, so several items that share one file
        // appear once in the list.
        if (!unsafe.contains(shown))
            unsafe.append(shown);
    }
    // Only a warning: generation still goes on with these items.
    if (!unsafe.isEmpty())
        prompt.tell(QStringLiteral("Tyto soubory budou ve skriptu panelu vynechány, protože jejich "
                                   "název obsahuje řídicí znak nebo uvozovky:\r\n\r\n%1")
                        .arg(unsafe.join(QStringLiteral("\r\n"))),
                    QStringLiteral("Varování"), PromptIcon::Warning);

    project.buildLoop(seed);
    // buildLoop sets exclusiveBroken when two neighbouring entries share an exclusive group. The
    // loop is still shown.
    if (project.exclusiveBroken)
        prompt.tell(QStringLiteral("Nepodařilo se dodržet rozdělení pro exkluzivní skupiny !"),
                    QStringLiteral("Varování"), PromptIcon::Warning);
    return GenerateOutcome::ShowLoop;
}

} // namespace clipvane
