#pragma once
// The panel connection settings ("SFTP přenos dat"): SftpTabDlg holds a DlgCTabCtrl with
// one SftpSubDlg page per panel, "Panel 1" to "Panel 4". Each page edits one panel
// record of the configuration through its bindings while the user types (name, server,
// port, upload rate limit, login, password, the two folders on the panel) and the one
// rename wait that all panels share. There is no cancel: whichever way the dialog closes,
// what was typed is in the configuration, and the caller saves it.
//
// A panel without a name is not served by the transfer, so its other fields stay
// disabled until it has one. The password is typed into a masked edit; it is stored as
// typed. "Odemknout panel…" breaks the panel's lock on purpose (after a question).

#include "library/Config.h"
#include "store/PanelUnlock.h"
#include "store/SftpClient.h"
#include "ui/MyCDialog.h"

#include <QPointer>

#include <memory>

namespace clipvane {

class ProgressDlg;
class DlgCTabCtrl;

class SftpSubDlg final : public MyCDialog {
    Q_OBJECT
public:
    // In window order: the name first, then the run of controls 1040..1045 (with the
    // labels, groups and other controls between them) that the name enables.
    enum Control {
        Name = 1047,
        Server = 1040,
        Port = 1046,
        RateLimit = 1049, // kB/s, RATE
        Login = 1041,
        Password = 1042,
        RemoteData = 1043,
        RemotePrograms = 1044,
        RenameWait = 1045,
        ForgetHostKey = 1048,
        Unlock = 1050,
    };
    static const DialogDesc& templateDesc();

    // `panel` is one panel record of the configuration, `renameWait` its RWAIT.
    SftpSubDlg(SftpInfoTAG& panel, quint32& renameWait, QWidget* parent = nullptr);
    // An unlock still running is stopped and waited for.
    ~SftpSubDlg() override;

    SftpInfoTAG& panel;

    // The known hosts file whose key of this panel's server "Zapomenout klíč serveru"
    // removes; the settings' file unless told otherwise.
    void setKnownHostsPath(const QString& path) { m_knownHostsPath = path; }
    // The clients "Odemknout panel…" connects with; the real ones unless told otherwise.
    void setSftpClients(SftpClientFactory clients) { m_clients = std::move(clients); }
    // Which panel (1..4) the page edits, as messages and the lock's advice name it.
    void setPanelNumber(int number) { m_panelNumber = number; }
    // True from "Odemknout panel…" until how it went has been told.
    bool unlocking() const { return m_unlockProgress != nullptr; }

protected:
    void onInitDialog() override;
    void onBoundChange(int ctrlId) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // After a question, removes the recorded key of the panel's server: its next
    // connection records the key the server shows (a key changed on purpose).
    void forgetHostKey();
    // After a question naming the holder and its age, removes the panel's lock (a lock
    // file or an empty folder of that name); the connection runs off the window's thread.
    void unlockPanel();
    // The unlock's steps on this thread: after the look, the question and the removal; at
    // the end, how it went.
    void unlockStepEnded(const Result<UnlockStep>& step);
    void startUnlockJob(std::unique_ptr<PanelUnlockJob> job);

    quint32& m_renameWait;
    QString m_knownHostsPath;
    SftpClientFactory m_clients;
    int m_panelNumber = 1;
    // The unlock while it runs: its panel, progress window and network step.
    PanelTask m_unlockTask;
    std::unique_ptr<ProgressDlg> m_unlockProgress;
    std::unique_ptr<PanelUnlockJob> m_unlockJob;
};

class SftpTabDlg final : public MyCDialog {
    Q_OBJECT
public:
    enum Control { Tabs = 1000 };
    static const DialogDesc& templateDesc();

    explicit SftpTabDlg(ConfigTAG& config, QWidget* parent = nullptr);

    DlgCTabCtrl* tabs() const { return m_tabs; }
    // The page of panel `index` (0..3); null before the dialog initialised.
    SftpSubDlg* page(int index) const;

protected:
    void onInitDialog() override;

private:
    void fitPages();

    ConfigTAG& m_config;
    QPointer<DlgCTabCtrl> m_tabs;
    QList<QPointer<SftpSubDlg>> m_pages;
};

} // namespace clipvane
