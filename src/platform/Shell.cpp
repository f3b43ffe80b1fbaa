#include "platform/Shell.h"

#include "platform/UserPrompt.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace clipvane {

bool SystemShell::openFile(const QString& path)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    // The file's path is one argument of its own: nothing in it is read by a shell.
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({path});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const OpenedHandler handler = m_opened;
    QObject::connect(process, &QProcess::finished, process,
                     [process, path, handler](int exitCode, QProcess::ExitStatus status) {
                         if (handler)
                             handler(path, status == QProcess::NormalExit && exitCode == 0);
                         process->deleteLater();
                     });
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    return true;
}

QString openFailedText(const QString& path)
{
    return QStringLiteral("Soubor \"%1\" nelze otevřít: v systému není nastaven program, "
                          "který by jej zobrazil.")
        .arg(QDir::toNativeSeparators(path));
}

bool openOrTell(Shell& shell, UserPrompt& prompt, const QString& path)
{
    if (shell.openFile(path))
        return true;
    prompt.tell(openFailedText(path), QStringLiteral("Chyba"), PromptIcon::Error);
    return false;
}

bool SystemShell::moveToTrash(const QString& path)
{
    // Without the data folder of the desktop, Qt "succeeds" by moving the file into a
    // folder below the working folder. Create it first, and accept only a trash path
    // that is absolute.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty() || !QDir().mkpath(dataHome))
        return false;
    QString pathInTrash;
    if (!QFile::moveToTrash(path, &pathInTrash))
        return false;
    return QFileInfo(pathInTrash).isAbsolute() && !QFileInfo::exists(path);
}

} // namespace clipvane
