#pragma once
// A fresh temporary folder that is the process's working folder for the life of the
// object (the configuration, "CACHE" and the transfer's files are relative to it); the
// previous working folder comes back when it ends.

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace clipvane::test {

class ScopedWorkingFolder {
public:
    ScopedWorkingFolder() : m_previous(QDir::currentPath())
    {
        m_valid = m_dir.isValid() && QDir::setCurrent(m_dir.path());
    }
    ~ScopedWorkingFolder() { QDir::setCurrent(m_previous); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QString m_previous;
    QTemporaryDir m_dir;
    bool m_valid = false;
};

} // namespace clipvane::test
