/*
 * Writes the loop's panel script into a program folder. saveProgramScript finds the target name
 * without regard to case and asks before replacing a non-empty file. It then calls
 * writeProgramScriptFile, which writes through an AtomicFile and turns an open or commit failure
 * into a message. Only saveProgramScript shows that message to the user.
 */
#include "model/ProgramScript.h"

#include "model/ProjectData.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/UserPrompt.h"

#include <QDir>
#include <QFileInfo>

namespace clipvane {
namespace {

QString failureText(const QString& path, const QString& reason)
{
    // The path is shown with native separators, and the file's errorString follows in parentheses.
    return QStringLiteral("Program pro Lumatile se nepodařilo uložit do souboru\r\n%1\r\n(%2)")
        .arg(QDir::toNativeSeparators(path), reason);
}

} // namespace

Result<void> writeProgramScriptFile(const ProjectData& project, const QString& path,
                                    const Clock& clock)
{
    AtomicFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Result<void>::failed(failureText(path, file.errorString()));
    // Success is decided by the commit below, not by this call's return value.
    project.writeScript(file, clock);
    // A failed write is remembered by the file and fails the commit; the old file then
    // stays as it was.
    if (!file.commit())
        return Result<void>::failed(failureText(path, file.errorString()));
    return {};
}

ScriptSaveResult saveProgramScript(const ProjectData& project, const QString& projectFolder,
                                   const QString& projectName, UserPrompt& prompt,
                                   const Clock& clock)
{
    const QString path = findFileNoCase(projectFolder, kProgramScriptName);

    const QFileInfo existing(path);
    // A missing file or an empty one is written without asking.
    if (existing.exists() && existing.size() > 0) {
        const Answer answer =
            prompt.ask(QStringLiteral("Přepsat existující program  \"%1\"  ?").arg(projectName),
                       QStringLiteral("Uložit program pro Lumatile"), PromptIcon::Warning);
        // Any answer other than Yes leaves the folder untouched.
        if (answer != Answer::Yes)
            return ScriptSaveResult::Declined;
    }

    if (const Result<void> written = writeProgramScriptFile(project, path, clock); !written) {
        prompt.tell(written.reason(), QStringLiteral("Chyba"), PromptIcon::Error);
        return ScriptSaveResult::Failed;
    }
    return ScriptSaveResult::Written;
}

} // namespace clipvane
