#include "store/Transfer.h"

#include "library/FileSystem.h"
#include "platform/AtomicFile.h"
#include "platform/FileNames.h"
#include "platform/ProgressSink.h"
#include "platform/Shell.h"
#include "platform/UserPrompt.h"
#include "store/PoolTasks.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace clipvane {

const char kSendQuestion[] =
    "Odeslat data na panel pomocí SFTP spojení ?\n\n(operace může trvat i desítky minut v "
    "závislosti na počtu a velikosti souborů a rychlosti internetu)";
const char kSendCaption[] = "Odeslat data";
const char kSendDone[] = "Přenos dat byl v pořádku dokončen.";
const char kSendDoneCaption[] = "Přenos";
const char kSendNoPanel[] = "Nic nebylo odesláno – není zaškrtnut žádný panel.";
const char kSendFailedQuestion[] =
    "Při přenosu došlo k chybám - nebyla přenesena všechna data !\n\n(některé soubory byly "
    "asi používány a proto se je nepodařilo přepsat)\n\nOpakovat přenos ?";
const char kConnectFailed[] =
    "Nepodařilo se spojit se serverem %1 !\n\nZkontrolujte internetové připojení počítače "
    "nebo opakujete pokus později.\n\n(Chyba %2)";

namespace {

const QString kErrorCaption = QStringLiteral("Chyba");
const QString kProgressTitle = QStringLiteral("Přenos dat");
// The longest wait for news from the panels' threads: the progress window repaints at
// this pace while nothing happens.
constexpr int kIdleWaitMs = 50;

// Replaces `path` with `text` (UTF-8, as it is). A failure is not reported; the old
// file then stays whole.
void writeTextFile(const QString& path, const QString& text)
{
    saveFileAtomically(path, text.toUtf8());
}

QString progressLine1(const QString& panelName)
{
    return QStringLiteral("Přenáším data - %1").arg(panelName);
}

// What the panels' threads report, queued for the calling thread.
class PassEvents final : public PanelListener {
public:
    struct Event {
        enum Kind { Connected, Started, Finished, Ended } kind;
        int panel = 0;
        int count = 0;
        QString path;
    };

    void connected(int panel, int items) override { push({Event::Connected, panel, items, {}}); }
    void fileStarted(int panel, const QString& path) override
    {
        push({Event::Started, panel, 0, path});
    }
    void filesFinished(int panel, int count) override { push({Event::Finished, panel, count, {}}); }
    void ended(int panel) { push({Event::Ended, panel, 0, {}}); }

    // What has come, waiting up to `waitMs` when nothing has.
    std::deque<Event> take(int waitMs)
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait_for(lock, std::chrono::milliseconds(waitMs),
                         [this] { return !m_events.empty(); });
        std::deque<Event> events;
        events.swap(m_events);
        return events;
    }

private:
    void push(Event event)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_events.push_back(std::move(event));
        }
        m_ready.notify_one();
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Event> m_events;
};

// Calls the busy hook around a pass.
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
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};

} // namespace

Transfer::Transfer(ProjectData& project, const ConfigTAG& config, const QString& projectName,
                   SftpClientFactory clients, UserPrompt& prompt, Shell& shell,
                   ProgressSink& progress)
    : m_project(project), m_config(config), m_projectName(projectName),
      m_clients(std::move(clients)), m_prompt(prompt), m_shell(shell), m_progress(progress),
      m_pause([](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); })
{
    m_pool.setMaxThreadCount(kPanelCount * PanelTransfer::kMaxConnections);
}

void Transfer::sendToPanels()
{
    // With no panel to serve, a pass would "succeed" without sending anything.
    if (panelTasks().empty()) {
        m_prompt.tell(QString::fromUtf8(kSendNoPanel), QString::fromUtf8(kSendCaption),
                      PromptIcon::Warning);
        return;
    }
    if (m_prompt.ask(QString::fromUtf8(kSendQuestion), QString::fromUtf8(kSendCaption),
                     PromptIcon::Information) != Answer::Yes)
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
        openOrTell(m_shell, m_prompt, QFileInfo(kTransferErrorFile).absoluteFilePath());
        if (again != Answer::Yes)
            return;
    }
}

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
        task.retries = static_cast<int>(std::min<quint32>(m_config.RWAIT, 0x7FFFFFFF));
        task.items = items;
        tasks.push_back(std::move(task));
    }
    return tasks;
}

TransferPass Transfer::runPass()
{
    const BusyScope busy(m_busy);
    TransferPass pass;
    const std::vector<PanelTask> tasks = panelTasks();
    const size_t count = tasks.size();
    std::vector<PanelOutcome> outcomes(count);
    enum class State { Connecting, Running, Ended };
    std::vector<State> states(count, State::Connecting);
    const auto indexOf = [&tasks](int panel) {
        for (size_t i = 0; i < tasks.size(); ++i) {
            if (tasks[i].panel == panel)
                return i;
        }
        return tasks.size();
    };

    // One task per panel; panels that name the same server and the same remote folders
    // share one, in panel order: served at once they would write the same ".part" files.
    std::vector<std::vector<size_t>> groups;
    for (size_t i = 0; i < count; ++i) {
        const auto same = std::find_if(groups.begin(), groups.end(), [&](const auto& group) {
            const PanelTask& other = tasks[group.front()];
            return other.host == tasks[i].host && other.port == tasks[i].port &&
                   other.remoteDataDir == tasks[i].remoteDataDir &&
                   other.remoteProgramDir == tasks[i].remoteProgramDir;
        });
        if (same != groups.end())
            same->push_back(i);
        else
            groups.push_back({i});
    }
    PassEvents events;
    PoolTasks panels(m_pool);
    for (const std::vector<size_t>& group : groups) {
        panels.start([this, &tasks, &outcomes, &events, group] {
            for (const size_t i : group) {
                PanelTransfer panel(tasks[i], m_clients, m_settings, m_pause, m_pool, &events);
                outcomes[i] = panel.transferToPanel();
                events.ended(tasks[i].panel);
            }
        });
    }

    // The progress window shows the whole pass: every item of every connected panel.
    bool shown = false;
    int range = 0;
    int position = 0;
    QString line1;
    QString line2;
    const auto show = [&] {
        if (shown)
            return;
        shown = true;
        m_progress.open(kProgressTitle);
        m_progress.hideCancel();
        m_progress.setLine1(line1);
        m_progress.setRange(range);
        if (position > 0)
            m_progress.setPos(position);
        if (!line2.isEmpty())
            m_progress.setLine2(line2);
    };
    const auto hide = [&] {
        if (shown)
            m_progress.close();
        shown = false;
    };

    size_t told = 0;  // panels whose connection has been dealt with, in panel order
    size_t ended = 0; // panels whose outcome has been taken, in panel order
    while (ended < count) {
        for (PassEvents::Event& event : events.take(kIdleWaitMs)) {
            const size_t index = indexOf(event.panel);
            if (index >= count)
                continue;
            switch (event.kind) {
            case PassEvents::Event::Connected:
                states[index] = State::Running;
                range += event.count;
                if (line1.isEmpty())
                    line1 = progressLine1(tasks[index].name);
                show();
                m_progress.setRange(range);
                break;
            case PassEvents::Event::Started:
                if (progressLine1(tasks[index].name) != line1) {
                    line1 = progressLine1(tasks[index].name);
                    m_progress.setLine1(line1);
                }
                line2 = event.path;
                m_progress.setLine2(line2);
                break;
            case PassEvents::Event::Finished:
                position += event.count;
                m_progress.setPos(position);
                break;
            case PassEvents::Event::Ended:
                states[index] = State::Ended;
                break;
            }
        }
        // A panel that could not be reached is told once every panel before it is past
        // its connection, with the progress window out of the way, as a send one panel
        // after the other would tell it.
        for (; told < count && states[told] != State::Connecting; ++told) {
            const PanelOutcome& outcome = outcomes[told];
            if (states[told] != State::Ended || outcome.connected)
                continue;
            hide();
            m_prompt.tell(
                QString::fromUtf8(kConnectFailed).arg(tasks[told].host, outcome.connectError),
                kErrorCaption, PromptIcon::Error);
        }
        // Outcomes in panel order: a later failing panel's log replaces an earlier one's.
        for (; ended < told && states[ended] == State::Ended; ++ended) {
            const PanelOutcome& outcome = outcomes[ended];
            if (!outcome.connected) {
                pass.result |= 1;
                continue;
            }
            pass.result |= outcome.failures;
            pass.errorText += outcome.errorText;
            if (outcome.failures != 0)
                writeTextFile(kSftpLogFile, outcome.protocolLog);
        }
        const bool running =
            std::find(states.begin(), states.end(), State::Running) != states.end();
        if (running)
            show();
        else
            hide();
        if (shown)
            m_progress.idle();
    }
    hide();
    panels.wait();

    if (!pass.succeeded())
        writeTextFile(kTransferErrorFile, pass.errorText);
    return pass;
}

std::vector<PanelOutcome> Transfer::planPass()
{
    const std::vector<PanelTask> tasks = panelTasks();
    std::vector<PanelOutcome> outcomes(tasks.size());
    {
        PoolTasks panels(m_pool);
        for (size_t i = 0; i < tasks.size(); ++i) {
            panels.start([this, &tasks, &outcomes, i] {
                PanelTransfer panel(tasks[i], m_clients, m_settings, m_pause, m_pool, nullptr);
                outcomes[i] = panel.planTransfer();
            });
        }
    }
    for (size_t i = 0; i < tasks.size(); ++i) {
        if (!outcomes[i].connected)
            m_prompt.tell(
                QString::fromUtf8(kConnectFailed).arg(tasks[i].host, outcomes[i].connectError),
                kErrorCaption, PromptIcon::Error);
    }
    return outcomes;
}

} // namespace clipvane
