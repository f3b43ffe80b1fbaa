/*
 * Opens files with the desktop's associated program and moves files to the trash, turning each
 * failure into a Czech reason for the user. openFile starts xdg-open without waiting for it to
 * exit and reports the exit later through the handler stored by setOpenedHandler. openOrTell wraps
 * openFile and shows a failed result's reason as an error message. moveToTrash checks the result
 * of Qt's trash move itself instead of trusting its return value alone.
 */
#include "platform/Shell.h"

#include "platform/SystemReason.h"
#include "platform/UserPrompt.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>

namespace clipvane {

Result<void> SystemShell::openFile(const QString& path)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // Without xdg-open, Qt's own opener decides at once, and its result is the returned result.
    if (opener.isEmpty()) {
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            return {};
        return Result<void>::failed(openFailedText(path));
    }
    // The file's path is one argument of its own: nothing in it is read by a shell.
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({path});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // The handler is copied into the lambda, so a later setOpenedHandler does not change what this
    // process reports.
    const OpenedHandler handler = m_opened;
    QObject::connect(process, &QProcess::finished, process,
                     [process, path, handler](int exitCode, QProcess::ExitStatus status) {
                         if (handler)
                             handler(path, status == QProcess::NormalExit && exitCode == 0);
                         process->deleteLater();
                     });
    process->start();
    // A process that failed to start is deleted here, because the finished handler would never run
    // to delete it.
    if (!process->waitForStarted()) {
        delete process;
        return Result<void>::failed(openFailedText(path));
    }
    return {};
}

QString openFailedText(const QString& path)
{
    return QStringLiteral("Soubor \"%1\" nelze otevřít: v systému není nastaven program, "
                          "který by jej zobrazil.")
        .arg(QDir::toNativeSeparators(path));
}

bool openOrTell(Shell& shell, UserPrompt& prompt, const QString& path)
{
    const Result<void> opened = shell.openFile(path);
    if (opened)
        return true;
    prompt.tell(opened.reason(), QStringLiteral("Chyba"), PromptIcon::Error);
    return false;
}

Result<void> SystemShell::moveToTrash(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    const auto failed = [&native](const QString& why) {
        return Result<void>::failed(
            QStringLiteral("%1 nelze přesunout do koše: %2").arg(native, why));
    };
    // Without the data folder of the desktop, Qt "succeeds" by moving the file into a
    // folder below the working folder. Create it first, and accept only a trash path
    // that is absolute.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty())
        return failed(QStringLiteral("datová složka plochy není známa"));
    if (!QDir().mkpath(dataHome))
        return failed(QStringLiteral("datovou složku plochy %1 nelze vytvořit")
                          .arg(QDir::toNativeSeparators(dataHome)));
    // A dangling link counts as present: QFileInfo::exists follows links, so isSymLink is checked
    // as well.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return failed(systemReason(ENOENT));
    QString pathInTrash;
    if (!QFile::moveToTrash(path, &pathInTrash))
        return failed(QStringLiteral("koš jej nepřijal"));
    // A relative trash path, or a file still at its old path, means the move did not really
    // happen.
    if (!QFileInfo(pathInTrash).isAbsolute() || QFileInfo::exists(path))
        return failed(QStringLiteral("zůstal na svém místě"));
    return {};
}

} // namespace clipvane
