#pragma once
// PanelStatusDlg: the window "Stav panelů" — a line per panel with its state at a glance
// (reached or not and why, its programs, the counts of missing, differing, unused and
// partial files, the holder of its lock, the last complete send) and its free space as a
// bar; below each line, on demand, its programs and files with their kind and size.
//
// The status is read as a job when the window opens and again on "Obnovit"; the window
// stays live meanwhile. "Uklidit…" cleans the selected panel: what would go is found
// first, a question names it (default "Ne"), and only then are the files removed; what
// was removed, what stayed and why, and the bytes freed are told, and the status is read
// again. Closing the window does not wait for a job: it is asked to stop and ends on its
// own.

#include "library/Config.h"
#include "platform/Result.h"
#include "store/PanelClean.h"
#include "store/PanelStatus.h"
#include "store/SftpClient.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace clipvane {

class PanelCleanJob;
class PanelStatusJob;
class UserPrompt;

struct PanelStatusContext {
    UserPrompt* prompt = nullptr; // the window's own message boxes when null
    // Makes the clients, one per connection; libssh2 clients when empty.
    SftpClientFactory sftpClients;
    // The clients' settings (time-outs, known hosts); the defaults when empty.
    std::optional<SftpSettings> sftpSettings;
    // Where a clean-up adds its line to the journal.
    QString journalPath = kJournalPath;
};

class PanelStatusDlg final : public QDialog {
    Q_OBJECT
public:
    // Tree columns.
    enum Column {
        PanelColumn,
        StateColumn,
        ProgramsColumn,
        FilesColumn,
        SpaceColumn,
        LockColumn,
        LastSendColumn,
    };

    // The status of every panel of `config` that has a name; with `program`, that program
    // is compared with this computer's too. Reading starts when the window is shown.
    PanelStatusDlg(const ConfigTAG& config, std::optional<LocalProgram> program,
                   const PanelStatusContext& context, QWidget* parent = nullptr);
    ~PanelStatusDlg() override;

    // Reads the status again (nothing while a job runs).
    void refresh();
    // "Uklidit…" for the selected panel.
    void cleanSelected();
    bool busy() const { return m_statusJob || m_cleanJob; }

    QTreeWidget* tree() const { return m_tree; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* cleanButton() const { return m_clean; }
    QPushButton* detailsButton() const { return m_details; }
    QLabel* summaryLabel() const { return m_summary; }
    // The panels as last read.
    const std::vector<PanelStatus>& panels() const { return m_panels; }

Q_SIGNALS:
    // The status has been read and shown (also after a clean-up).
    void statusShown();
    // A clean-up has ended (its outcome told) or was declined.
    void cleanEnded();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void showStatus(const std::vector<PanelStatus>& panels);
    void fillPanel(QTreeWidgetItem* item, const PanelStatus& panel);
    void cleanLooked(const PanelTask& task, const Result<CleanOutcome>& outcome);
    void cleanDone(const PanelTask& task, const Result<CleanOutcome>& outcome);
    void startClean(const PanelTask& task, bool dryRun);
    void updateButtons();
    std::optional<PanelTask> selectedTask() const;
    SftpClientFactory clients() const;
    SftpSettings settings() const;
    UserPrompt& prompt();
    void stopJobs();

    ConfigTAG m_config;
    StatusRequest m_request;
    PanelStatusContext m_context;
    std::unique_ptr<UserPrompt> m_ownPrompt;
    std::vector<PanelStatus> m_panels;
    std::unique_ptr<PanelStatusJob> m_statusJob;
    std::unique_ptr<PanelCleanJob> m_cleanJob;
    bool m_shownOnce = false;

    QTreeWidget* m_tree = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_clean = nullptr;
    QPushButton* m_details = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace clipvane
