#include "store/Transfer.h"

#include "library/FileProps.h"
#include "library/FileSystem.h"
#include "model/ProjectFile.h"
#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/ProgressSink.h"
#include "platform/Shell.h"
#include "platform/UserPrompt.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>

namespace clipvane {

const char kSendQuestion[] =
    "Odeslat data na panel pomocí SFTP spojení ?\n\n(operace může trvat i desítky minut v "
    "závislosti na počtu a velikosti souborů a rychlosti internetu)";
const char kSendCaption[] = "Odeslat data";
const char kSendDone[] = "Přenos dat byl v pořádku dokončen.";
const char kSendDoneCaption[] = "Přenos";
const char kSendFailedQuestion[] =
    "Při přenosu došlo k chybám - nebyla přenesena všechna data !\n\n(některé soubory byly "
    "asi používány a proto se je nepodařilo přepsat)\n\nOpakovat přenos ?";
const char kConnectFailed[] =
    "Nepodařilo se spojit se serverem %1 !\n\nZkontrolujte internetové připojení počítače "
    "nebo opakujete pokus později.\n\n(Chyba %2)";

namespace {

const QString kErrorCaption = QStringLiteral("Chyba");
const QString kProgramXmlName = QStringLiteral("program.xml");

// The remote counterpart of "%s/%s": `folder` and `relative` joined by one "/". A folder
// that ends with "/" (RDATA "/") gets no second one: "//x.avi" is not the "/x.avi" that
// the server lists, and the file would look missing on every send. An empty folder gives
// "/" followed by `relative`, as ever.
QString remoteJoin(const QString& folder, const QString& relative)
{
    QString path = toRemoteSlashes(folder);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + toRemoteSlashes(relative);
}

// The remote program folder and, for a program in a sub-folder of the programs tree, each
// of its parents below RPROG, parents first: "RPROG/2024", "RPROG/2024/jaro".
QStringList programFolderLevels(const QString& remoteProgramDir, const QString& programName)
{
    const qsizetype levels = std::max<qsizetype>(
        1, toRemoteSlashes(programName).split(QLatin1Char('/'), Qt::SkipEmptyParts).size());
    QStringList folders;
    QString folder = toRemoteSlashes(remoteProgramDir);
    for (qsizetype i = 0; i < levels && !folder.isEmpty(); ++i) {
        folders.prepend(folder);
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        folder.truncate(slash);
    }
    return folders;
}

// Replaces `path` with `text` (UTF-8, as it is). A failure is not reported; the old
// file then stays whole.
void writeTextFile(const QString& path, const QString& text)
{
    saveFileAtomically(path, text.toUtf8());
}

} // namespace

QString transferErrorBlock(const QString& path, const QString& reason)
{
    return QStringLiteral("Chyba přenosu souboru \"%1\" \r\n(Chyba %2)\r\n\r\n").arg(path, reason);
}

Transfer::Transfer(ProjectData& project, const ConfigTAG& config, const QString& projectName,
                   SftpClient& sftp, UserPrompt& prompt, Shell& shell, ProgressSink& progress)
    : m_project(project), m_config(config), m_projectName(projectName), m_sftp(sftp),
      m_prompt(prompt), m_shell(shell), m_progress(progress),
      m_pause([](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); })
{
}

void Transfer::sendToPanels()
{
    if (m_prompt.ask(QString::fromUtf8(kSendQuestion), QString::fromUtf8(kSendCaption),
                     PromptIcon::Information) == Answer::No)
        return;
    while (true) {
        const TransferPass pass = runPass();
        if (pass.succeeded()) {
            m_prompt.tell(QString::fromUtf8(kSendDone), QString::fromUtf8(kSendDoneCaption),
                          PromptIcon::Information);
            return;
        }
        const Answer again =
            m_prompt.ask(QString::fromUtf8(kSendFailedQuestion), kErrorCaption, PromptIcon::Error);
        m_shell.openFile(QFileInfo(kTransferErrorFile).absoluteFilePath());
        if (again == Answer::No)
            return;
    }
}

TransferPass Transfer::runPass()
{
    TransferPass pass;
    const QString localProgramDir = joinLocal(m_config.PROG, m_projectName);
    for (int panel = 0; panel < kPanelCount; ++panel) {
        const SftpInfoTAG& info = m_config.SFTP[static_cast<size_t>(panel)];
        if (info.NAME.isEmpty() || m_project.sendToPanel[static_cast<size_t>(panel)] == 0)
            continue;
        const QString remoteProgramDir = remoteJoin(info.RPROG, m_projectName);
        pass.result |= transferToPanel(
            info.SERVER, info.PORT, info.LOGIN, info.PASSWD, m_config.DATA, info.RDATA,
            localProgramDir, remoteProgramDir,
            static_cast<int>(std::min<quint32>(m_config.RWAIT, 0x7FFFFFFF)), pass.errorText);
    }
    if (!pass.succeeded())
        writeTextFile(kTransferErrorFile, pass.errorText);
    return pass;
}

int Transfer::transferToPanel(const QString& host, quint32 port, const QString& login,
                              const QString& password, const QString& localDataDir,
                              const QString& remoteDataDir, const QString& localProgramDir,
                              const QString& remoteProgramDir, int retries, QString& errorText)
{
    struct BusyScope {
        const std::function<void(bool)>& hook;
        explicit BusyScope(const std::function<void(bool)>& h) : hook(h)
        {
            if (hook)
                hook(true);
        }
        ~BusyScope()
        {
            if (hook)
                hook(false);
        }
    } busy(m_busy);

    m_sftp.configure(m_settings);
    if (!m_sftp.sftpConnect(host, port) || !m_sftp.sftpLogin(login, password) ||
        !m_sftp.sftpStart()) {
        m_prompt.tell(QString::fromUtf8(kConnectFailed).arg(host, m_sftp.sftpErrorText()),
                      kErrorCaption, PromptIcon::Error);
        return 1;
    }

    m_progress.open(QStringLiteral("Přenos dat"));
    m_progress.hideCancel();
    m_progress.setLine1(QStringLiteral("Přenáším data"));
    m_progress.setRange(static_cast<int>(m_project.items.size()));

    // Parents are reported before their children, so every mkdir has its parent.
    m_remoteDataDir = remoteDataDir;
    walkDirectory(
        localDataDir, QString(),
        [this](const QString& name, const QString& root, const QString& relDir) {
            createRemoteFolder(name, root, relDir);
        },
        WalkMode::FoldersDeep);

    int failures = 0;
    int finished = 0;
    for (const PrjInfoTAG& item : m_project.items) {
        const QString path = item.PATH;
        m_progress.setLine2(path);
        int failed = 0;
        QString reason;
        if (leavesBaseFolder(path)) {
            // A path that leaves the data folder is neither read nor sent.
            failed = 1;
            reason = QStringLiteral("cesta k souboru vede mimo datovou složku - soubor "
                                    "nebyl odeslán");
        } else {
            failed = uploadIfChanged(joinLocal(localDataDir, path), remoteJoin(remoteDataDir, path),
                                     retries);
            reason = m_sftp.sftpErrorText();
        }
        if (failed) {
            errorText += transferErrorBlock(path, reason);
            ++failures;
        } else {
            m_progress.setPos(++finished);
        }
    }

    if (failures == 0) {
        // Every level, so that a program in a sub-folder reaches a panel that has only
        // RPROG; failures (the folder exists) are ignored as for the data folders.
        for (const QString& folder : programFolderLevels(remoteProgramDir, m_projectName))
            m_sftp.sftpMkdir(folder);
        for (const QString& name : {kScriptFileName, kProgramXmlName}) {
            const QString local = findFileNoCase(keyToLocal(localProgramDir), name);
            if (uploadIfChanged(local, remoteJoin(remoteProgramDir, name), retries)) {
                errorText += transferErrorBlock(local, m_sftp.sftpErrorText());
                ++failures;
            }
        }
    }

    if (failures != 0)
        writeTextFile(kSftpLogFile, m_sftp.sftpProtocolLog());
    m_sftp.sftpDisconnect();
    m_progress.close();
    return failures;
}

int Transfer::uploadIfChanged(const QString& localPath, const QString& remotePath, int retries)
{
    struct stat local {};
    if (::stat(QFile::encodeName(localPath).constData(), &local) != 0 || S_ISDIR(local.st_mode))
        return 0;
    const qint64 remoteSize = m_sftp.sftpSize(remotePath);
    const QDateTime remoteTime = m_sftp.sftpModified(remotePath);
    // Sizes in full 64 bits; times to the second, as the protocol carries them.
    if (remoteSize == static_cast<qint64>(local.st_size) && remoteTime.isValid() &&
        remoteTime.toSecsSinceEpoch() == static_cast<qint64>(local.st_mtim.tv_sec))
        return 0;
    return replaceRemoteFile(localPath, remotePath, retries);
}

int Transfer::replaceRemoteFile(const QString& localPath, const QString& remotePath, int retries)
{
    const QString partPath = remotePath + QStringLiteral(".part");
    if (!m_sftp.sftpUpload(partPath, localPath))
        return 1;
    if (!m_sftp.sftpCopyAttributes(localPath, partPath)) {
        m_sftp.sftpRemove(partPath);
        return 1;
    }
    // A plain SFTP rename does not replace an existing file, so the old one goes first.
    // While the panel plays it, removing may fail as well: every retry removes it again
    // while it is still there, so that it is replaced as soon as the panel lets it go.
    for (int attempt = 0; attempt <= retries; ++attempt) {
        if (attempt > 0)
            m_pause(1000);
        if (remoteFileExists(remotePath))
            m_sftp.sftpRemove(remotePath);
        if (m_sftp.sftpRename(partPath, remotePath))
            return 0;
    }
    return 1;
}

bool Transfer::remoteFileExists(const QString& remotePath)
{
    return m_sftp.sftpSize(remotePath) != -1;
}

void Transfer::createRemoteFolder(const QString& name, const QString&, const QString& relDir)
{
    const QString relative = relDir.isEmpty() ? name : relDir + QLatin1Char('\\') + name;
    // Without a remote data folder the folders are relative to the account's folder.
    m_sftp.sftpMkdir(m_remoteDataDir.isEmpty() ? toRemoteSlashes(relative)
                                               : remoteJoin(m_remoteDataDir, relative));
}

} // namespace clipvane
