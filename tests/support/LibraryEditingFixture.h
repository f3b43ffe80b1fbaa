#pragma once
// A fixture for tests that edit file properties on a real library: a fresh working
// folder with its data folder, a counting probe, the library browser on that folder, and
// an open project with its editor. Test classes derive from it and call setUpLibrary()
// in init() and tearDownLibrary() in cleanup().

#include "CountingProbe.h"
#include "FixedClock.h"
#include "RecordingShell.h"
#include "ScriptedPrompt.h"
#include "WorkingFolder.h"
#include "library/LibraryBrowser.h"
#include "library/LibraryUpdate.h"
#include "model/ProjectData.h"
#include "model/ProjectEditor.h"

#include <QFile>
#include <QObject>
#include <QTest>

#include <sys/stat.h>

#include <memory>

namespace clipvane::test {

// A file's modification time to the nanosecond; {-1, -1} when it cannot be read.
inline timespec modificationTime(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {-1, -1};
    return st.st_mtim;
}

inline bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class LibraryEditingFixture : public QObject {
protected:
    QString dataFolder() const { return m_dir->filePath(QStringLiteral("data")); }

    void setUpLibrary()
    {
        m_dir = std::make_unique<ScopedWorkingFolder>();
        QVERIFY(m_dir->isValid());
        m_probe = CountingProbe();
        m_browser = std::make_unique<LibraryBrowser>(m_clock);
        m_browser->setDataFolder(dataFolder());
        m_project = ProjectData();
        m_prompt = ScriptedPrompt();
        m_editor = std::make_unique<ProjectEditor>(m_project, m_prompt);
        m_editor->projectOpen = true;
    }

    void tearDownLibrary()
    {
        m_editor.reset();
        m_browser.reset();
        m_dir.reset();
    }

    // The library update pass over the data folder with the counting probe.
    LibraryUpdateSummary updateLibraryNow()
    {
        LibraryUpdateContext context;
        context.dataFolder = dataFolder();
        context.probe = &m_probe;
        context.shell = &m_shell;
        return updateLibrary(context);
    }

    std::unique_ptr<ScopedWorkingFolder> m_dir;
    CountingProbe m_probe;
    RecordingShell m_shell;
    FixedClock m_clock{QDateTime(QDate(2024, 5, 1), QTime(12, 0))};
    std::unique_ptr<LibraryBrowser> m_browser;
    ProjectData m_project;
    ScriptedPrompt m_prompt;
    std::unique_ptr<ProjectEditor> m_editor;
};

} // namespace clipvane::test
