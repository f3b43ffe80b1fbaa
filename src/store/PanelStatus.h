#pragma once
// PanelStatus: what each panel holds and how it stands, read over one connection per panel,
// the panels in parallel — reachable or not, the free space of its data folder's file
// system, the programs on it and whether they are this computer's, the media its programs
// name that are missing there, files no program names, ".part" files left by sends, the
// holder of its lock and its last complete send. Plain data out: the command line prints it,
// a window shows it.
//
// The host key is checked as for a send, but a server whose key is not recorded yet is not
// accepted (nothing is recorded here). Nothing on a panel is changed.

#include "library/Config.h"
#include "store/PanelContents.h"
#include "store/PanelTransfer.h"
#include "store/SftpClient.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace clipvane {

// The panel as the settings give it (panel 1..4), to look at or to clean up.
PanelTask panelStatusTask(const SftpInfoTAG& info, int panel);

enum class ProgramState { Current, Differs, OnlyOnPanel, Missing };
enum class FileState { Missing, Differs, Unused, Partial };

// "current", "differs", "only-on-panel", "missing"; "missing", "differs", "unused",
// "partial".
QString programStateWord(ProgramState state);
QString fileStateWord(FileState state);

struct ProgramStatus {
    QString name; // "\" between levels
    ProgramState state = ProgramState::OnlyOnPanel;
    QDateTime date; // of its "program.prg" on the panel (UTC); invalid when not there
    QString why;    // a program whose "program.prg" cannot be read or understood
};

struct FileStatus {
    FileState state = FileState::Missing;
    qint64 bytes = -1; // on the panel (missing: this computer's size, -1 when unknown)
    QString path;      // relative to the data folder, "\" between levels
};

struct PanelStatus {
    int panel = 0;
    QString name;
    bool reached = false;
    QString reason; // why the panel could not be reached, or was not read whole
    qint64 connectMs = 0;
    std::optional<RemoteSpace> space; // nothing: unknown
    QString lockHolder;               // empty: no send under way
    std::optional<LastSendRecord> lastSend;
    QList<ProgramStatus> programs;
    QList<FileStatus> files; // missing and differing first, then unused, then partial

    // Whether the panel was reached and nothing it should hold is missing or differs (and,
    // with `asked`, the program asked for is current there).
    bool fine(const QString& asked = QString()) const;
};

// The program asked for, as this computer holds it.
struct LocalProgram {
    QString name;      // "\" between levels
    QString folder;    // local program folder
    QStringList items; // its items' PATHs
};

struct StatusRequest {
    std::vector<PanelTask> panels;
    QString localDataDir;     // DATA
    QString localProgramsDir; // PROG: programs that exist here are compared
    std::optional<LocalProgram> program;
};

// The status of each panel of the request, in its order; one connection per panel, all
// at once.
std::vector<PanelStatus> readPanelStatus(const StatusRequest& request, SftpClientFactory clients,
                                         SftpSettings settings);

// One panel's status over `client`.
PanelStatus readOnePanelStatus(const StatusRequest& request, const PanelTask& task,
                               SftpClient& client, SftpSettings settings);

// Connects to the panel as status and clean-up do: the host key checked, a key that is not
// recorded yet refused, with a reason that says so.
SftpResult connectToPanel(SftpClient& client, const PanelTask& task, SftpSettings settings);

// The lines of the status for scripts (tab-separated, one fact each, panel order).
QString statusTsv(const std::vector<PanelStatus>& panels);
// The status as a person reads it.
QString statusText(const std::vector<PanelStatus>& panels);

} // namespace clipvane
