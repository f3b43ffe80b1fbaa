#pragma once
// ProjectDlg: the dialog that shows a freshly generated loop ("Projekt"). It lists the
// loop entry by entry, with rows of exclusive neighbours on a pink background, shows the
// loop times and the category statistics, and offers the three things that can be done
// with a loop: save it as the panel script "program.prg" in the program's folder, draw
// it as a picture, and send the program with its media files to the checked panels; its
// report ("Přehled") answers how often and how evenly each item plays, and its preview
// ("Přehrát") plays it as the panel will.
//
// The dialog holds no data of its own: everything it shows or changes lives in the
// ProjectData and the configuration it is given; the check boxes of the panels are bound
// to the project's send flags, which stay as they are for the rest of the run.
//
// The dialog opens at a least size that a laptop screen holds and may be made larger: the
// loop list and the statistics take the room.

#include "library/Config.h"
#include "model/ProjectData.h"
#include "store/SftpClient.h"
#include "ui/Anchors.h"
#include "ui/MyCDialog.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace clipvane {

class Clock;
class ListCtrlEx;
class ProgressDlg;
class Shell;
class TransferJob;
struct PassReport;
class UserPrompt;

// What the project dialog works with; owned by the caller, outliving the dialog.
struct ProjectDlgContext {
    UserPrompt* prompt = nullptr;
    Shell* shell = nullptr;
    const Clock* clock = nullptr;
    // Makes the SFTP clients of a transfer, one per connection; libssh2 clients when empty.
    SftpClientFactory sftpClients;
    // How a transfer pauses between rename attempts; a real pause when empty.
    std::function<void(int milliseconds)> pause;
    // The clients' settings (time-outs, known hosts); the defaults when empty.
    std::optional<SftpSettings> sftpSettings;
};

class ProjectDlg final : public MyCDialog {
    Q_OBJECT
public:
    enum Control {
        ProjectName = 1025,
        LoopList = 1026,
        SaveProgram = 1027,
        Visualize = 1051,
        Report = 1052,
        Play = 1053,
        Times = 1008,
        Statistics = 1014,
        Panel1 = 1047, // check boxes 1047..1050: panels 1 to 4
        Send = 1028,
        PanelStatus = 1054,
    };
    static const DialogDesc& templateDesc();

    ProjectDlg(ProjectData& project, const QString& projectName, ConfigTAG& config,
               const ProjectDlgContext& context, QWidget* parent = nullptr);
    // A send still running is stopped and waited for.
    ~ProjectDlg() override;

    // "Uložit jako program pro Lumatile": writes "program.prg" into the program's folder
    // (asking before it replaces a program that is not empty); enables "Odeslat" once a
    // save has succeeded.
    void saveProgram();
    // "Odeslat": the transfer to the checked panels, with the progress window. Asks, then
    // returns while the first pass runs; each pass's end is told (and a repeat asked)
    // when it comes.
    void sendToPanels();
    // True from the send's question to its last message.
    bool sending() const { return m_sendProgress != nullptr; }
    // "Vizualizace": the loop's picture, saved as "visual.png" and opened.
    void visualizeLoop();
    // "Přehled": the report of the loop (plays, shares, spacing, exclusive groups) in its
    // own window.
    void showReport();
    // "Přehrát": the loop played as the panel will play it, in its own window.
    void playLoop();
    // "Stav panelů": the window of the panels' status, the open program compared.
    void showPanelStatus();

    // The program's folder, where "program.prg" goes.
    QString projectFolder() const;

protected:
    void onInitDialog() override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setUpLoopList();
    void startSendPass();
    void sendPassEnded(const PassReport& report);
    void endSend();

    ProjectData& m_project;
    QString m_projectName;
    ConfigTAG& m_config;
    ProjectDlgContext m_context;
    QPointer<ListCtrlEx> m_loopList;
    AnchoredControls m_anchors;
    // The send while it runs: its progress window (from the first question to the last
    // message) and its pass.
    std::unique_ptr<ProgressDlg> m_sendProgress;
    std::unique_ptr<TransferJob> m_sendJob;
};

} // namespace clipvane
