#pragma once
// The transfer of a program to the panels: for every selected panel, connect, mirror the
// data folder's tree, replace every changed media file of the project through a ".part"
// upload and a rename (with timed retries while the panel holds the old file open), then
// send "program.prg" and "program.xml" into the program's folder on the panel when every
// media file got there. Failures of single files are collected into one error text,
// written to "transfer_error.txt"; a panel with failed files leaves its client's protocol
// log in "sftp_log.txt". Everything runs synchronously through the seams it is given.

#include "library/Config.h"
#include "model/ProjectData.h"
#include "store/SftpClient.h"

#include <QString>

#include <functional>

namespace clipvane {

class ProgressSink;
class Shell;
class UserPrompt;

inline const QString kTransferErrorFile = QStringLiteral("transfer_error.txt");
inline const QString kSftpLogFile = QStringLiteral("sftp_log.txt");

// What one pass over the panels left behind.
struct TransferPass {
    int result = 0;    // bitwise OR of the panels' failure counts (1 for a failed connection)
    QString errorText; // the error blocks of every panel, in order
    bool succeeded() const { return result == 0 && errorText.isEmpty(); }
};

class Transfer {
public:
    // `projectName` is the program's folder below PROG, with "\" between levels.
    Transfer(ProjectData& project, const ConfigTAG& config, const QString& projectName,
             SftpClient& sftp, UserPrompt& prompt, Shell& shell, ProgressSink& progress);

    // How a pause between rename attempts is taken; tests replace it.
    void setPause(std::function<void(int milliseconds)> pause) { m_pause = std::move(pause); }
    // Settings given to the client before every connection (time-outs, known hosts).
    void setClientSettings(const SftpSettings& settings) { m_settings = settings; }
    // Called with true when a panel's transfer starts and false when it ends, so that a
    // window can show the wait cursor meanwhile.
    void setBusyHook(std::function<void(bool busy)> hook) { m_busy = std::move(hook); }

    // The send command: asks first, runs passes until one succeeds or the user declines
    // to repeat, showing the completion message or opening "transfer_error.txt".
    void sendToPanels();

    // One pass over panels 1 to 4 (those with a NAME and their send flag set). Writes
    // "transfer_error.txt" when the pass did not succeed; asks nothing.
    TransferPass runPass();

    // One panel. Returns the number of files that failed, or 1 when no connection.
    int transferToPanel(const QString& host, quint32 port, const QString& login,
                        const QString& password, const QString& localDataDir,
                        const QString& remoteDataDir, const QString& localProgramDir,
                        const QString& remoteProgramDir, int retries, QString& errorText);

    // 0 when the remote file is current afterwards or the local file does not exist.
    int uploadIfChanged(const QString& localPath, const QString& remotePath, int retries);
    // 0 on success, 1 on failure.
    int replaceRemoteFile(const QString& localPath, const QString& remotePath, int retries);
    bool remoteFileExists(const QString& remotePath);
    // Creates the remote counterpart of one local data folder (walker callback).
    void createRemoteFolder(const QString& name, const QString& root, const QString& relDir);

    const QString& remoteDataDir() const { return m_remoteDataDir; }

private:
    ProjectData& m_project;
    const ConfigTAG& m_config;
    QString m_projectName;
    SftpClient& m_sftp;
    UserPrompt& m_prompt;
    Shell& m_shell;
    ProgressSink& m_progress;
    SftpSettings m_settings;
    std::function<void(int)> m_pause;
    std::function<void(bool)> m_busy;
    QString m_remoteDataDir;
};

// The error block of one failed file.
QString transferErrorBlock(const QString& path, const QString& reason);

// Texts of the transfer.
extern const char kSendQuestion[];
extern const char kSendCaption[];
extern const char kSendDone[];
extern const char kSendDoneCaption[];
extern const char kSendFailedQuestion[];
extern const char kConnectFailed[];

} // namespace clipvane
