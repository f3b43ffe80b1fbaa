/*
 * Sends the project's items and program over SFTP to every panel that has a name and is ticked,
 * asks the user before and after each pass, and adds each pass to the send journal. sendToPanels
 * confirms once, then repeats runPass for as long as afterSendPass reports that the user asked for
 * another try. runPass builds the panel tasks and gives each group of panels that share a server
 * and remote folders one pool task. The calling thread takes the events those threads report in
 * PassEvents, feeds them to PassView to drive the progress window, and folds each panel's outcome
 * into a TransferPass in panel order. Once every panel has ended, the error file is written on
 * failure and journalPass appends one entry per panel; planPass runs planTransfer for all panels
 * at once, with no listener.
 */
#include "store/Transfer.h"

#include "library/FileSystem.h"
#include "model/ProjectFile.h"
#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/HandOver.h"
#include "platform/ProgressSink.h"
#include "platform/RegularFile.h"
#include "platform/Shell.h"
#include "platform/UserPrompt.h"
#include "store/PoolTasks.h"
#include "store/SendJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>

namespace clipvane {

// Texts shown in prompts and in the progress window, kept as UTF-8 and turned into QString with
// fromUtf8 where used; their %1, %2 markers are filled with arg.
const char kSendQuestion[] =
    "Odeslat data na panel pomocí SFTP spojení ?\n\n(operace může trvat i desítky minut v "
    "závislosti na počtu a velikosti souborů a rychlosti internetu)";
const char kSendCaption[] = "Odeslat data";
const char kSendDone[] = "Přenos dat byl v pořádku dokončen.";
const char kSendDoneCaption[] = "Přenos";
const char kSendNoPanel[] = "Nic nebylo odesláno – není zaškrtnut žádný panel.";
// The middle paragraph must stay identical to kInUseKind: sendFailedQuestion finds it by exact
// text and swaps in the sentence for the actual failure kind.
const char kSendFailedQuestion[] =
    "Při přenosu došlo k chybám - nebyla přenesena všechna data !\n\n(některé soubory byly "
    "asi používány a proto se je nepodařilo přepsat)\n\nOpakovat přenos ?";
const char kConnectFailed[] =
    "Nepodařilo se spojit se serverem %1 !\n\nZkontrolujte internetové připojení počítače "
    "nebo opakujete pokus později.\n\n(Chyba %2)";
const char kHostKeyChangedHint[] =
    "Pokud byl klíč serveru změněn záměrně, otevřete Nastavení › SFTP přenos dat, stránku "
    "tohoto panelu, a stiskněte „Zapomenout klíč serveru“.";
// Filled with files sent, files not sent and one of the three program sentences below, in that
// order.
const char kSendStopped[] = "Přenos byl zastaven. Odesláno souborů: %1, neodesláno: %2. %3";
const char kProgramNotChanged[] = "Program na panelu nebyl změněn.";
const char kProgramChangedOn[] = "Program byl již změněn na panelu %1.";
const char kProgramChangedOnPanels[] = "Program byl již změněn na panelech %1.";
const char kConnectingLine1[] = "Připojuji se k panelu %1…";
const char kConnectingLine2[] = "čekám %1 s";
// Filled with the number of files under way and the first of them to have started.
const char kFilesAtOnce[] = "%1 souborů současně – %2";
// Filled with the current attempt and the most attempts allowed.
const char kReconnectingLine[] = "Spojení přerušeno – znovu se připojuji (%1/%2)…";

namespace {

// Caption of every error prompt in this file.
const QString kErrorCaption = QStringLiteral("Chyba");
// The longest wait for news from the panels' threads: a stop asked through the progress
// sink (a flag, which Ctrl+C's handler sets and nothing can wake a wait for) and the
// seconds of the connecting line are looked at, at this pace while nothing happens.
constexpr int kIdleWaitMs = 50;

using Clock = std::chrono::steady_clock;

// The part of the repeat question that says what went wrong.
const QString kInUseKind =
    QStringLiteral("(některé soubory byly asi používány a proto se je nepodařilo přepsat)");

// Gives the parenthesised sentence that replaces kInUseKind in the repeat question.
QString failureKindText(FailureKind kind)
{
    switch (kind) {
    case FailureKind::Connection:
        return QStringLiteral("(nepodařilo se spojit s panelem)");
    case FailureKind::Login:
        return QStringLiteral("(panel odmítl přihlášení)");
    case FailureKind::HostKey:
        return QStringLiteral("(klíč serveru nesouhlasí s uloženým klíčem)");
    case FailureKind::RemoteFolder:
        return QStringLiteral("(složku na panelu se nepodařilo vytvořit)");
    case FailureKind::FileInUse:
        return kInUseKind;
    case FailureKind::None:
    case FailureKind::Other:
        break;
    }
    // None, Other and any value not listed above get the general sentence.
    return QStringLiteral("(některé soubory se nepodařilo přenést)");
}

// Replaces `path` with `text` (UTF-8, as it is). On failure the old file stays whole.
Result<void> writeTextFile(const QString& path, const QString& text)
{
    return saveFileAtomically(path, text.toUtf8());
}

// The block of "transfer_error.txt" for a panel that could not be reached.
QString connectionErrorBlock(const QString& host, const QString& reason)
{
    // Uses CRLF line ends, like the panel titles runPass puts before each block in the error text;
    // the blank line at the end keeps it apart from the next panel's block.
    return QStringLiteral("Nepodařilo se spojit se serverem %1 !\r\n(Chyba %2)\r\n\r\n")
        .arg(host, reason);
}

// What the panels' threads report, queued for the calling thread.
class PassEvents final : public PanelListener {
public:
    // The fields are shared by all kinds: number holds the item count for Connected, the
    // connection index for Bytes, the file count for Finished and the attempt for Reconnecting;
    // for Reconnecting, bytes holds the most attempts allowed.
    struct Event {
        enum Kind {
            Connected,
            Started,
            FileEnded,
            Bytes,
            Finished,
            Reconnecting,
            Reconnected,
            Ended
        } kind;
        int panel = 0;
        int number = 0; // items, or the connection
        qint64 bytes = 0;
        QString path;
    };

    void connected(int panel, int items, qint64 bytes) override
    {
        push({Event::Connected, panel, items, bytes, {}});
    }
    void fileStarted(int panel, const QString& path) override
    {
        push({Event::Started, panel, 0, 0, path});
    }
    void fileEnded(int panel, const QString& path) override
    {
        push({Event::FileEnded, panel, 0, 0, path});
    }
    void bytesWritten(int panel, int connection, qint64 bytes) override
    {
        push({Event::Bytes, panel, connection, bytes, {}});
    }
    void filesFinished(int panel, int count, qint64 bytes) override
    {
        push({Event::Finished, panel, count, bytes, {}});
    }
    void reconnecting(int panel, int attempt, int most) override
    {
        push({Event::Reconnecting, panel, attempt, most, {}});
    }
    void reconnected(int panel) override { push({Event::Reconnected, panel, 0, 0, {}}); }
    // Not part of the listener interface: the group's pool task pushes it after transferToPanel
    // has returned and the panel's outcome has been stored.
    void ended(int panel) { push({Event::Ended, panel, 0, 0, {}}); }

    // What has come, waiting up to `waitMs` when nothing has.
    std::vector<Event> take(int waitMs)
    {
        return m_events.waitAndTake(std::chrono::milliseconds(waitMs));
    }

private:
    // Panel threads only push; the view is touched only by the thread that calls take.
    void push(Event event) { m_events.push(std::move(event)); }

    HandOver<Event> m_events;
};

// The progress window of a pass, driven by the calling thread: what it should show is
// kept here, and only what changed is handed to the sink. Open while a panel is being
// connected to or served; closed for a message and at the end.
class PassView {
public:
    // A panel goes Waiting, Connecting, Running, Ended; a panel behind another in a shared group
    // stays Waiting until the one before it ends.
    enum class State { Waiting, Connecting, Running, Ended };

    // Every per-panel vector is sized to the tasks, so the index indexOf gives addresses them all;
    // m_tasks is a reference, so the tasks vector must outlive the view.
    PassView(ProgressSink& progress, const std::vector<PanelTask>& tasks)
        : m_progress(progress), m_tasks(tasks), m_states(tasks.size(), State::Waiting),
          m_since(tasks.size(), Clock::now()), m_totals(tasks.size(), 0),
          m_current(tasks.size(), 0), m_written(tasks.size()), m_inFlight(tasks.size()),
          m_reconnecting(tasks.size())
    {
    }

    State state(size_t panel) const { return m_states[panel]; }
    bool shown() const { return m_shown; }

    // The panel's first connection is being made from now on.
    void connecting(size_t panel)
    {
        m_states[panel] = State::Connecting;
        m_since[panel] = Clock::now();
    }
    void connected(size_t panel, qint64 bytes)
    {
        m_states[panel] = State::Running;
        m_totals[panel] = bytes;
        if (!m_shownPanel)
            m_shownPanel = panel;
        refresh();
    }
    // The panel that most recently started a file becomes the one shown.
    void fileStarted(size_t panel, const QString& path)
    {
        m_inFlight[panel].append(path);
        m_shownPanel = panel;
        refresh();
    }
    void fileEnded(size_t panel, const QString& path)
    {
        // removeOne drops only the first equal path, so a path under way twice ends one entry at a
        // time.
        m_inFlight[panel].removeOne(path);
        refresh();
    }
    // The largest count seen is kept per connection, so a smaller report arriving after a larger
    // one changes nothing; indexes outside 0..kMaxConnections-1 are dropped, and the vector is
    // grown on the first valid report.
    void bytesWritten(size_t panel, int connection, qint64 bytes)
    {
        std::vector<qint64>& written = m_written[panel];
        if (connection < 0 || connection >= PanelTransfer::kMaxConnections)
            return;
        written.resize(PanelTransfer::kMaxConnections, 0);
        written[static_cast<size_t>(connection)] =
            std::max(written[static_cast<size_t>(connection)], bytes);
    }
    // Finished bytes add up in m_current and stay counted after the panel ends.
    void filesFinished(size_t panel, qint64 bytes) { m_current[panel] += bytes; }
    // Attempt `attempt` of `most` to make a lost connection again; 0: it is back.
    void reconnecting(size_t panel, int attempt, int most)
    {
        m_reconnecting[panel] =
            attempt > 0 ? QString::fromUtf8(kReconnectingLine).arg(attempt).arg(most) : QString();
        if (attempt > 0)
            m_shownPanel = panel;
        refresh();
    }
    // No refresh here: the pass loop refreshes once after each batch. Totals and counts are kept,
    // so an ended panel still counts in the bar.
    void ended(size_t panel)
    {
        m_states[panel] = State::Ended;
        m_inFlight[panel].clear();
        if (m_shownPanel == panel)
            m_shownPanel.reset();
    }

    // Brings the window up to date: open while a panel is connecting or being served.
    void refresh()
    {
        // Running panels take precedence over connecting ones for the lines shown.
        const auto running = std::find(m_states.begin(), m_states.end(), State::Running);
        const auto connecting = std::find(m_states.begin(), m_states.end(), State::Connecting);
        if (running == m_states.end() && connecting == m_states.end()) {
            hide();
            return;
        }
        QString line1;
        QString line2;
        if (running != m_states.end()) {
            // The named panel is kept while it runs; otherwise the first running panel in order
            // takes its place.
            if (!m_shownPanel || m_states[*m_shownPanel] != State::Running)
                m_shownPanel = static_cast<size_t>(running - m_states.begin());
            const size_t panel = *m_shownPanel;
            line1 = QStringLiteral("Přenáším data - %1").arg(m_tasks[panel].name);
            const QStringList& files = m_inFlight[panel];
            if (!m_reconnecting[panel].isEmpty())
                line2 = m_reconnecting[panel];
            else if (files.size() == 1)
                line2 = files.front();
            else if (files.size() > 1)
                line2 = QString::fromUtf8(kFilesAtOnce).arg(files.size()).arg(files.front());
            else if (line1 == m_line1)
                line2 = m_line2; // between files the last one stays named
        } else {
            // Reached only when nothing runs: the first connecting panel is shown, with whole
            // seconds since connecting() was called, which the pass loop's refresh after each wait
            // of at most kIdleWaitMs keeps ticking.
            const size_t panel = static_cast<size_t>(connecting - m_states.begin());
            const qint64 waited =
                std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_since[panel])
                    .count();
            line1 = QString::fromUtf8(kConnectingLine1).arg(m_tasks[panel].name);
            line2 = QString::fromUtf8(kConnectingLine2).arg(waited);
        }
        // The bar counts bytes, scaled down to its 16-bit range.
        qint64 total = 0;
        qint64 done = 0;
        // Each panel's done bytes are capped at its own total, so bytes written again after a
        // reconnect cannot push the bar past its end.
        for (size_t i = 0; i < m_tasks.size(); ++i) {
            total += m_totals[i];
            qint64 panelDone = m_current[i];
            for (const qint64 bytes : m_written[i])
                panelDone += bytes;
            done += std::min(panelDone, m_totals[i]);
        }
        const int range = static_cast<int>(std::min<qint64>(total, kProgressMaximumRange));
        // Total 0 gives position 0 and avoids dividing by zero. Example: totals 200 000, done 50
        // 000, range R: position = 50 000 × R / 200 000 = R/4.
        const int position = total == 0 ? 0 : static_cast<int>(done * range / total);

        if (!m_shown) {
            m_shown = true;
            m_progress.open(kTransferProgressTitle);
            m_line1 = line1;
            m_line2 = line2;
            m_range = range;
            m_position = position;
            m_progress.setLine1(m_line1);
            m_progress.setRange(m_range);
            if (m_position > 0)
                m_progress.setPos(m_position);
            if (!m_line2.isEmpty())
                m_progress.setLine2(m_line2);
            return;
        }
        // Once open, only what differs from the last values sent is handed to the sink.
        if (line1 != m_line1)
            m_progress.setLine1(m_line1 = line1);
        if (line2 != m_line2)
            m_progress.setLine2(m_line2 = line2);
        if (range != m_range)
            m_progress.setRange(m_range = range);
        if (position != m_position)
            m_progress.setPos(m_position = position);
    }

    // After a hide, the next refresh opens the window again and resends every value.
    void hide()
    {
        if (m_shown)
            m_progress.close();
        m_shown = false;
    }

private:
    ProgressSink& m_progress;
    const std::vector<PanelTask>& m_tasks;
    std::vector<State> m_states;
    std::vector<Clock::time_point> m_since;     // when the panel's connection began
    std::vector<qint64> m_totals;               // bytes of the items of connected panels
    std::vector<qint64> m_current;              // bytes of items found current
    std::vector<std::vector<qint64>> m_written; // bytes written, by connection
    std::vector<QStringList> m_inFlight;        // files under way, in the order they began
    std::vector<QString> m_reconnecting;        // the line of a panel making a connection again
    std::optional<size_t> m_shownPanel;         // the panel line 1 names
    bool m_shown = false;
    QString m_line1;
    QString m_line2;
    int m_range = 0;
    int m_position = 0;
};

} // namespace

// The path is made absolute with QFileInfo, which resolves kTransferErrorFile against the current
// directory, and shown with native separators; lines end in CRLF.
QString errorFileNotWrittenText(const QString& reason)
{
    return QStringLiteral("Seznam chyb přenosu se nepodařilo uložit do souboru\r\n%1\r\n(%2)")
        .arg(QDir::toNativeSeparators(QFileInfo(kTransferErrorFile).absoluteFilePath()), reason);
}

// `panel` is the 1-based number from PanelTask. Example: panel 2 named "A" gives "Panel 2 – A".
QString panelTitle(int panel, const QString& name)
{
    // A panel without a NAME is named by its number alone.
    if (name.isEmpty())
        return QStringLiteral("Panel %1").arg(panel);
    return QStringLiteral("Panel %1 – %2").arg(panel).arg(name);
}

// If kInUseKind ever stopped matching the text in kSendFailedQuestion exactly, replace would find
// nothing and every kind would get the in-use sentence.
QString sendFailedQuestion(FailureKind kind)
{
    return QString::fromUtf8(kSendFailedQuestion).replace(kInUseKind, failureKindText(kind));
}

// One changed panel uses the singular sentence; several are joined with ", ", e.g. "Panel 1 – A,
// Panel 3".
QString sendStoppedText(const TransferPass& pass)
{
    QString program = QString::fromUtf8(kProgramNotChanged);
    if (pass.programChanged.size() == 1)
        program = QString::fromUtf8(kProgramChangedOn).arg(pass.programChanged.front());
    else if (pass.programChanged.size() > 1)
        program = QString::fromUtf8(kProgramChangedOnPanels)
                      .arg(pass.programChanged.join(QStringLiteral(", ")));
    return QString::fromUtf8(kSendStopped).arg(pass.filesSent).arg(pass.filesNotSent).arg(program);
}

// Adds the hint about forgetting the stored key only when the failure was a host-key mismatch.
QString connectFailedText(const PanelTask& task, const PanelOutcome& outcome)
{
    QString text = panelTitle(task.panel, task.name) + QStringLiteral("\n\n") +
                   QString::fromUtf8(kConnectFailed).arg(task.host, outcome.connectError);
    if (outcome.failureKind == FailureKind::HostKey)
        text += QStringLiteral("\n\n") + QString::fromUtf8(kHostKeyChangedHint);
    return text;
}

// The default pause sleeps the thread that calls it; the pool is sized so every panel can run with
// its most connections at once.
Transfer::Transfer(ProjectData& project, const ConfigTAG& config, const QString& projectName,
                   SftpClientFactory clients, UserPrompt& prompt, Shell& shell,
                   ProgressSink& progress)
    : m_project(project), m_config(config), m_projectName(projectName),
      m_clients(std::move(clients)), m_prompt(prompt), m_shell(shell), m_progress(progress),
      m_pause([](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); })
{
    m_pool.setMaxThreadCount(kPanelCount * PanelTransfer::kMaxConnections);
}

// Counts a panel only when it has a NAME and its send flag is non-zero, the same test panelTasks
// uses, so a "yes" here always has at least one task behind it.
bool confirmSend(const ProjectData& project, const ConfigTAG& config, UserPrompt& prompt)
{
    // With no panel to serve, a pass would "succeed" without sending anything.
    bool anyPanel = false;
    for (int panel = 0; panel < kPanelCount; ++panel) {
        anyPanel = anyPanel || (!config.SFTP[static_cast<size_t>(panel)].NAME.isEmpty() &&
                                project.sendToPanel[static_cast<size_t>(panel)] != 0);
    }
    if (!anyPanel) {
        prompt.tell(QString::fromUtf8(kSendNoPanel), QString::fromUtf8(kSendCaption),
                    PromptIcon::Warning);
        return false;
    }
    return prompt.ask(QString::fromUtf8(kSendQuestion), QString::fromUtf8(kSendCaption),
                      PromptIcon::Information) == Answer::Yes;
}

// Returns true only when a failed pass ends with the user answering Yes to repeating; a stopped or
// successful pass only tells and returns false.
bool afterSendPass(const TransferPass& pass, UserPrompt& prompt, Shell& shell)
{
    if (pass.stopped) {
        // The user asked for the stop: told what it left, asked nothing more.
        prompt.tell(sendStoppedText(pass), QString::fromUtf8(kSendDoneCaption),
                    PromptIcon::Warning);
        return false;
    }
    if (pass.succeeded()) {
        prompt.tell(QString::fromUtf8(kSendDone), QString::fromUtf8(kSendDoneCaption),
                    PromptIcon::Information);
        return false;
    }
    const Answer again =
        prompt.ask(sendFailedQuestion(pass.failureKind), kErrorCaption, PromptIcon::Error);
    // After the question, whatever the answer, the error file is opened if it was written, or the
    // reason it was not is told.
    if (pass.errorFile)
        openOrTell(shell, prompt, QFileInfo(kTransferErrorFile).absoluteFilePath());
    else
        prompt.tell(errorFileNotWrittenText(pass.errorFile.reason()), kErrorCaption,
                    PromptIcon::Error);
    return again == Answer::Yes;
}

void Transfer::sendToPanels()
{
    if (!confirmSend(m_project, m_config, m_prompt))
        return;
    // The loop has no body: each turn runs a new pass with freshly built tasks until afterSendPass
    // returns false.
    while (afterSendPass(runPass(), m_prompt, m_shell)) {
    }
}

// Builds one task per panel that has a name and is ticked, in config order; every task gets the
// same list of item paths and the same local program folder.
std::vector<PanelTask> Transfer::panelTasks() const
{
    std::vector<PanelTask> tasks;
    const QString localProgramDir = joinLocal(m_config.PROG, m_projectName);
    QStringList items;
    for (const PrjInfoTAG& item : m_project.items)
        items.append(item.PATH);
    for (int panel = 0; panel < kPanelCount; ++panel) {
        const SftpInfoTAG& info = m_config.SFTP[static_cast<size_t>(panel)];
        if (info.NAME.isEmpty() || m_project.sendToPanel[static_cast<size_t>(panel)] == 0)
            continue;
        PanelTask task;
        // Panel numbers start at 1; config index 0 becomes panel 1.
        task.panel = panel + 1;
        task.name = info.NAME;
        task.host = info.SERVER;
        task.port = info.PORT;
        task.login = info.LOGIN;
        task.password = info.PASSWD;
        task.localDataDir = m_config.DATA;
        task.remoteDataDir = info.RDATA;
        task.localProgramDir = localProgramDir;
        task.remoteProgramDir = remoteJoin(info.RPROG, m_projectName);
        task.programName = m_projectName;
        // RWAIT is unsigned 32-bit; clamping before the cast keeps large values from turning
        // negative, e.g. 0xFFFFFFFF becomes 2147483647.
        task.retries = static_cast<int>(std::min<quint32>(m_config.RWAIT, 0x7FFFFFFF));
        // RATE is widened to qint64 before the multiplication, so a large rate cannot overflow; an
        // override, when set, applies to every panel.
        task.rateLimit = m_rateLimitOverride.value_or(qint64(info.RATE) * kRateUnit);
        task.items = items;
        tasks.push_back(std::move(task));
    }
    return tasks;
}

// The calling thread only collects events and outcomes and talks to the user; the panels work on
// pool threads.
TransferPass Transfer::runPass()
{
    TransferPass pass;
    const std::vector<PanelTask> tasks = panelTasks();
    const size_t count = tasks.size();
    std::vector<PanelOutcome> outcomes(count);
    // One start time is shared by every journal entry of the pass.
    const QDateTime started = QDateTime::currentDateTimeUtc();
    std::vector<QDateTime> endedAt(count);
    // Bytes of the items' files each connection of each panel wrote in this pass.
    std::vector<QHash<int, qint64>> written(count);
    // Returns tasks.size() for a panel number no task has; such events are skipped in the loop
    // below.
    const auto indexOf = [&tasks](int panel) {
        for (size_t i = 0; i < tasks.size(); ++i) {
            if (tasks[i].panel == panel)
                return i;
        }
        return tasks.size();
    };
    // "Zrušit" sets it; the panels and their clients look at it.
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    SftpSettings settings = m_settings;
    settings.stop = stop;

    // One task per panel; panels that name the same server and the same remote folders
    // share one, in panel order: served at once they would write the same ".part" files.
    std::vector<std::vector<size_t>> groups;
    // count marks a panel with no successor in its group.
    std::vector<size_t> nextInGroup(count, count);
    for (size_t i = 0; i < count; ++i) {
        const auto same = std::find_if(groups.begin(), groups.end(), [&](const auto& group) {
            const PanelTask& other = tasks[group.front()];
            return other.host == tasks[i].host && other.port == tasks[i].port &&
                   other.remoteDataDir == tasks[i].remoteDataDir &&
                   other.remoteProgramDir == tasks[i].remoteProgramDir;
        });
        if (same != groups.end()) {
            nextInGroup[same->back()] = i;
            same->push_back(i);
        } else {
            groups.push_back({i});
        }
    }

    // The window opens before the first connection is tried.
    PassView view(m_progress, tasks);
    // Only the first panel of each group starts as connecting; the others wait for the one before
    // them to end.
    for (const std::vector<size_t>& group : groups)
        view.connecting(group.front());
    view.refresh();

    PassEvents events;
    PoolTasks panels(m_pool);
    for (const std::vector<size_t>& group : groups) {
        // The group is captured by value; tasks, outcomes, events and settings are locals of this
        // method and are used until panels.wait() below. outcomes[i] is written before the Ended
        // event for panel i is pushed, and the loop reads it only once that event has been taken.
        panels.start([this, &tasks, &outcomes, &events, &settings, group] {
            for (const size_t i : group) {
                PanelTransfer panel(tasks[i], m_clients, settings, m_pause, m_pool, &events);
                outcomes[i] = panel.transferToPanel();
                events.ended(tasks[i].panel);
            }
        });
    }

    // Both counters only move forward, and ended never passes told, so a panel's connection
    // message always comes before its outcome is folded in.
    size_t told = 0;  // panels whose connection has been dealt with, in panel order
    size_t ended = 0; // panels whose outcome has been taken, in panel order
    // Each turn waits at most kIdleWaitMs, so the stop request and the connecting seconds are
    // checked even when no events arrive.
    while (ended < count) {
        for (PassEvents::Event& event : events.take(kIdleWaitMs)) {
            const size_t index = indexOf(event.panel);
            if (index >= count)
                continue;
            switch (event.kind) {
            case PassEvents::Event::Connected:
                view.connected(index, event.bytes);
                break;
            case PassEvents::Event::Started:
                view.fileStarted(index, event.path);
                break;
            case PassEvents::Event::FileEnded:
                view.fileEnded(index, event.path);
                break;
            case PassEvents::Event::Bytes:
                view.bytesWritten(index, event.number, event.bytes);
                // Keeps the largest byte count per connection, as the view does; these sums go to
                // the journal.
                written[index][event.number] =
                    std::max(written[index].value(event.number), event.bytes);
                break;
            case PassEvents::Event::Reconnecting:
                // The most attempts allowed travel in the bytes field of the event.
                view.reconnecting(index, event.number, static_cast<int>(event.bytes));
                break;
            case PassEvents::Event::Reconnected:
                view.reconnecting(index, 0, 0);
                break;
            case PassEvents::Event::Finished:
                view.filesFinished(index, event.bytes);
                break;
            case PassEvents::Event::Ended:
                endedAt[index] = QDateTime::currentDateTimeUtc();
                view.ended(index);
                // The next panel in the same group starts connecting only now, since its pool task
                // serves it after the one that just ended.
                if (nextInGroup[index] < count)
                    view.connecting(nextInGroup[index]);
                break;
            }
        }
        // The flag is only ever set, never cleared, within a pass; the panels and their clients
        // see it through the shared settings.
        if (!stop->load() && m_progress.cancelRequested())
            stop->store(true);
        // A panel that could not be reached is told once every panel before it is past
        // its connection, with the progress window out of the way, as a send one panel
        // after the other would tell it.
        for (; told < count && view.state(told) != PassView::State::Connecting &&
               view.state(told) != PassView::State::Waiting;
             ++told) {
            const PanelOutcome& outcome = outcomes[told];
            // An ended panel that never connected and was not stopped could not be reached;
            // connected or stopped panels are passed without a message.
            if (view.state(told) != PassView::State::Ended || outcome.connected || outcome.stopped)
                continue;
            // The window is closed for the message; the refresh at the end of the turn reopens it
            // if a panel is still active.
            view.hide();
            m_prompt.tell(connectFailedText(tasks[told], outcome), kErrorCaption,
                          PromptIcon::Error);
        }
        // Outcomes in panel order: a later failing panel's log replaces an earlier one's.
        for (; ended < told && view.state(ended) == PassView::State::Ended; ++ended) {
            const PanelTask& task = tasks[ended];
            const PanelOutcome& outcome = outcomes[ended];
            QString blocks = outcome.errorText;
            // An unreachable panel sets bit 1 of the result, and its block is replaced by the
            // connection error block.
            if (!outcome.connected && !outcome.stopped) {
                pass.result |= 1;
                blocks = connectionErrorBlock(task.host, outcome.connectError);
            } else {
                // Failure bits of every panel are ORed, so the result shows every kind any panel
                // reported.
                pass.result |= outcome.failures;
                if (outcome.failures != 0) // the log is a help, not a result: not reported
                    static_cast<void>(writeTextFile(kSftpLogFile, outcome.protocolLog));
            }
            if (!blocks.isEmpty())
                pass.errorText +=
                    panelTitle(task.panel, task.name) + QStringLiteral("\r\n") + blocks;
            // The first panel in order with a kind other than None decides the sentence in the
            // repeat question.
            if (pass.failureKind == FailureKind::None)
                pass.failureKind = outcome.failureKind;
            pass.stopped = pass.stopped || outcome.stopped;
            pass.filesSent += outcome.filesSent;
            pass.filesNotSent += outcome.filesNotSent;
            if (outcome.programSent)
                pass.programChanged.append(panelTitle(task.panel, task.name));
        }
        view.refresh();
    }
    // The window is closed before waiting for the pool tasks to finish.
    view.hide();
    panels.wait();

    // The error file is written only for a failed pass; afterSendPass reads errorFile only in that
    // case.
    if (!pass.succeeded())
        pass.errorFile = writeTextFile(kTransferErrorFile, pass.errorText);
    // Every pass is journalled, including stopped and failed ones.
    journalPass(tasks, outcomes, started, endedAt, written);
    return pass;
}

// Appends one entry per task; with no tasks nothing is appended.
void Transfer::journalPass(const std::vector<PanelTask>& tasks,
                           const std::vector<PanelOutcome>& outcomes, const QDateTime& started,
                           const std::vector<QDateTime>& endedAt,
                           const std::vector<QHash<int, qint64>>& written) const
{
    if (tasks.empty())
        return;
    // The program every panel that took it (or had it already) now holds, kept as sent.
    QString sha;
    // Reads and keeps the program once, from the first task's local folder, which every task
    // shares; a failure leaves sha empty, so each later entry that needs it tries again and warns
    // again.
    const auto programSha = [&sha, &tasks]() -> QString {
        if (!sha.isEmpty())
            return sha;
        const QString local =
            findFileNoCase(keyToLocal(tasks.front().localProgramDir), kScriptFileName);
        const Result<QByteArray> script = readRegularFile(local, kSentProgramBytes);
        if (!script) {
            qWarning("%s",
                     qUtf8Printable(QStringLiteral("Program \"%1\" nelze uložit do deníku: %2")
                                        .arg(local, script.reason())));
            return QString();
        }
        const Result<QString> kept = keepSentProgram(script.value());
        if (!kept) {
            qWarning("%s", qUtf8Printable(kept.reason()));
            return QString();
        }
        sha = kept.value();
        return sha;
    };
    std::vector<JournalEntry> entries;
    for (size_t i = 0; i < tasks.size(); ++i) {
        const PanelTask& task = tasks[i];
        const PanelOutcome& outcome = outcomes[i];
        JournalEntry entry;
        entry.start = started;
        // Falls back to the current time when no end was recorded for the panel.
        entry.end = endedAt[i].isValid() ? endedAt[i] : QDateTime::currentDateTimeUtc();
        entry.computer = thisComputer();
        entry.panel = task.panel;
        entry.panelName = task.name;
        entry.host = task.host;
        entry.program = task.programName;
        entry.files = outcome.filesSent;
        // Bytes are the sum of the largest counts of each connection.
        for (const qint64 bytes : written[i])
            entry.bytes += bytes;
        // Stopped outranks failed, failed outranks nothing. Example: connected, no failures, no
        // error text, 0 files and no program sent gives Nothing, which still records the program's
        // hash.
        const bool failed =
            !outcome.connected || outcome.failures != 0 || !outcome.errorText.isEmpty();
        if (outcome.stopped)
            entry.result = JournalResult::Stopped;
        else if (failed)
            entry.result = JournalResult::Failed;
        else if (outcome.filesSent == 0 && !outcome.programSent)
            entry.result = JournalResult::Nothing;
        else
            entry.result = JournalResult::Done;
        // A complete pass leaves this computer's program on the panel (sent now, or found
        // the same); after any other the panel holds what it held, which the journal does
        // not know unless the program files went.
        if (outcome.programSent || entry.result == JournalResult::Done ||
            entry.result == JournalResult::Nothing)
            entry.sha256 = programSha();
        entries.push_back(std::move(entry));
    }
    // A journal that cannot be appended to is only warned about; the pass result does not change.
    if (const Result<void> appended = appendJournal(entries); !appended)
        qWarning("%s", qUtf8Printable(appended.reason()));
}

// Plans every panel at once, each on its own pool task with no grouping, no listener and the plain
// m_settings, so there is no stop flag and no progress window.
std::vector<PanelOutcome> Transfer::planPass()
{
    const std::vector<PanelTask> tasks = panelTasks();
    std::vector<PanelOutcome> outcomes(tasks.size());
    {
        // The outcomes are read only after this PoolTasks object has gone out of scope at the end
        // of the block.
        PoolTasks panels(m_pool);
        for (size_t i = 0; i < tasks.size(); ++i) {
            panels.start([this, &tasks, &outcomes, i] {
                PanelTransfer panel(tasks[i], m_clients, m_settings, m_pause, m_pool, nullptr);
                outcomes[i] = panel.planTransfer();
            });
        }
    }
    // Panels that could not be reached are told one by one, in panel order, after every plan has
    // ended.
    for (size_t i = 0; i < tasks.size(); ++i) {
        if (!outcomes[i].connected)
            m_prompt.tell(connectFailedText(tasks[i], outcomes[i]), kErrorCaption,
                          PromptIcon::Error);
    }
    return outcomes;
}

} // namespace clipvane
