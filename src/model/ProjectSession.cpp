#include "model/ProjectSession.h"

#include "library/FileProps.h"
#include "model/ProjectEditor.h"
#include "model/ProjectFile.h"
#include "platform/FileNames.h"
#include "platform/RegularFile.h"
#include "platform/UserPrompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace clipvane {
namespace {

// The version of the title bar is the project's version set in the top CMakeLists.txt.
const QString kVersionText = QStringLiteral(CLIPVANE_VERSION_TEXT);

// Both files exist, have the same size and the same bytes. Only regular files are read
// (a FIFO in place of the project file would block the question for ever): anything else
// is not equal, and the user is asked.
bool sameFileContent(const QString& a, const QString& b)
{
    const Result<QByteArray> first = readRegularFile(a, kMostProjectFileBytes);
    const Result<QByteArray> second = readRegularFile(b, kMostProjectFileBytes);
    return first && second && first.value() == second.value();
}

} // namespace

ProjectSession::ProjectSession(ProjectEditor& editor, UserPrompt& prompt, ProjectDialogs& dialogs,
                               DefaultsProvider defaults)
    : m_editor(editor), m_prompt(prompt), m_dialogs(dialogs), m_defaults(std::move(defaults))
{
}

bool ProjectSession::projectOpen() const
{
    return m_editor.projectOpen;
}

QString ProjectSession::folderOf(const QString& programsRoot, const QString& programName)
{
    return QDir(programsRoot).filePath(keyToLocal(programName));
}

bool ProjectSession::confirmUnsaved()
{
    ProjectData& project = m_editor.project();
    if (m_projectFolder.isEmpty() && project.items.isEmpty())
        return true; // nothing to lose

    if (QFileInfo(m_projectFolder).isDir()) {
        // The scratch file has exactly this name: writing, comparing and removing it use
        // the same path, whatever other files of similar names the folder holds.
        const QString scratch = projectFilePath(m_projectFolder, kScratchFileName);
        const bool written = writeProjectXml(project, m_projectFolder, kScratchFileName).ok();
        const bool equal =
            written && sameFileContent(projectFilePath(m_projectFolder, kProjectFileName), scratch);
        QFile::remove(scratch);
        if (equal)
            return true;
    }

    // A project never saved has no name to put between quotes.
    const QString shownName = m_projectName.isEmpty() ? QStringLiteral("(nový projekt)")
                                                      : QStringLiteral("\"%1\"").arg(m_projectName);
    const QString question =
        QStringLiteral("Projekt %1 není uložen !\r\n\r\nUložit ?").arg(shownName);
    const Answer answer =
        m_prompt.askStyled(question, QStringLiteral("Uložit"), PromptIcon::Question,
                           QuestionStyle{QuestionButtons::YesNoCancel, Answer::Yes});
    switch (answer) {
    case Answer::No:
        return true;
    case Answer::Cancel:
        return false;
    case Answer::Yes:
        break;
    }
    return !m_projectName.isEmpty() ? saveTelling(m_projectFolder) : saveAs();
}

bool ProjectSession::saveTelling(const QString& folder)
{
    const Result<void> saved = saveProjectInto(m_editor.project(), folder, kProjectFileName);
    if (saved)
        return true;
    m_prompt.tell(projectSaveFailedText(projectFilePath(folder, kProjectFileName), saved.reason()),
                  QStringLiteral("Chyba"), PromptIcon::Error);
    return false;
}

void ProjectSession::applyDefaults(const ProjectDefaults& defaults)
{
    ProjectData& project = m_editor.project();
    project.FILLMODE = defaults.FILLMODE;
    project.REPEAT = defaults.REPEAT;
    project.BTIME = defaults.BTIME;
}

void ProjectSession::newProject()
{
    if (pathsInvalid)
        return;
    if (projectOpen() && !confirmUnsaved())
        return;
    m_editor.projectOpen = true;
    m_projectName.clear();
    m_projectFolder.clear();
    m_editor.project().clearItems();
    applyDefaults(m_defaults()); // TOTAL keeps its value
    m_editor.clearSelection();
    notifyHeader();
    notifyTitle();
    m_editor.refreshTimes();
}

void ProjectSession::openProject()
{
    if (pathsInvalid)
        return;
    if (projectOpen() && !confirmUnsaved())
        return;
    const std::optional<QString> name = m_dialogs.chooseProgramToOpen(m_defaults().programsRoot);
    if (!name)
        return;
    openProgram(*name);
}

void ProjectSession::openProgram(const QString& programName)
{
    const ProjectDefaults defaults = m_defaults();
    m_projectName = programName;
    m_projectFolder = folderOf(defaults.programsRoot, programName);
    m_editor.projectOpen = true;
    ProjectData& project = m_editor.project();
    project.clearItems();
    project.TOTAL = 0;
    if (!loadFromFolder()) {
        // Nothing of a refused file is kept, and nothing of it can be saved over it:
        // no project is open.
        m_projectName.clear();
        m_projectFolder.clear();
        m_editor.projectOpen = false;
        applyDefaults(defaults);
    }
    m_editor.clearSelection();
    m_editor.refreshTimes();
    notifyTitle();
    notifyHeader();
}

bool ProjectSession::loadFromFolder()
{
    ProjectData& project = m_editor.project();
    // A name that leaves the programs root is never read: it opens as a missing file.
    if (!isSafeKey(m_projectName)) {
        applyDefaults(m_defaults());
        return true;
    }
    const ProjectLoad loaded = readProjectAnyForm(project, m_projectFolder);
    if (!loaded && loaded.kind() == ProjectLoadFailure::Refused) {
        m_prompt.tell(loaded.reason(), QStringLiteral("Chyba"), PromptIcon::Error);
        return false;
    }
    if (!loaded)
        applyDefaults(m_defaults());
    return true;
}

void ProjectSession::closeProject()
{
    if (!confirmUnsaved())
        return;
    m_projectName.clear();
    m_editor.projectOpen = false;
    m_editor.clearSelection();
    notifyTitle();
}

bool ProjectSession::save()
{
    if (!m_projectName.isEmpty())
        return saveTelling(m_projectFolder);
    return saveAs();
}

bool ProjectSession::saveAs()
{
    const QString root = m_defaults().programsRoot;
    // A project that could not be written under a new name is not saved there: it keeps
    // its previous name, so that nothing takes the unwritten program for saved.
    const std::optional<QString> name =
        m_dialogs.chooseSaveAsName(root, [this, &root](const QString& candidate) {
            // The dialog refuses names that leave the programs root before it asks.
            return isSafeKey(candidate) && saveTelling(folderOf(root, candidate));
        });
    if (!name)
        return false;
    m_projectName = *name;
    m_projectFolder = folderOf(root, *name);
    notifyTitle();
    return true;
}

bool ProjectSession::windowClosing()
{
    return !projectOpen() || confirmUnsaved();
}

QString ProjectSession::titleText() const
{
    QString title = QStringLiteral("Clipvane %1").arg(kVersionText);
    if (!m_projectName.isEmpty())
        title += QStringLiteral(" - %1").arg(m_projectName);
    return title;
}

MenuState ProjectSession::menuState() const
{
    MenuState state;
    const bool open = projectOpen();
    state.closeEnabled = open;
    state.saveEnabled = open;
    state.saveAsEnabled = open;
    state.pathsEnabled = !open;
    state.projectHalfVisible = open;
    return state;
}

void ProjectSession::notifyTitle()
{
    if (m_view)
        m_view->titleAndMenusChanged();
}

void ProjectSession::notifyHeader()
{
    if (m_view)
        m_view->headerChanged();
}

} // namespace clipvane
