/*
 * Builds the panel status window and drives its two kinds of network job. The constructor turns
 * each named SFTP entry of the configuration into a panel task and lays out a tree, a summary
 * label and four buttons. The first showing starts a PanelStatusJob. When it finishes, showStatus
 * rebuilds one top-level row per panel through fillPanel, with child rows for the panel's reason,
 * programs and files, and keeps the earlier selection by row. Cleaning runs a PanelCleanJob twice
 * for the selected panel: first a dry run whose result feeds a Yes/No question, then the real run,
 * after which the status is read again. refresh and cleanSelected start nothing while busy() is
 * true.
 */
#include "ui/PanelStatusDlg.h"

#include "store/PanelStatusJob.h"
#include "ui/Anchors.h"
#include "ui/MessageBoxPrompt.h"
#include "ui/ScreenPlacement.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace clipvane {
namespace {

// The first caption titles the window when no program is given; the second captions every message
// box of a clean-up.
const QString kCaption = QStringLiteral("Stav panelů");
const QString kCleanCaption = QStringLiteral("Uklidit panel");

// Sizes are formatted with Czech locale rules; a negative count, which a file record uses for an
// unknown size, is shown as zero rather than as a negative size.
QString bytesText(qint64 bytes)
{
    return QLocale(QLocale::Czech, QLocale::CzechRepublic)
        .formattedDataSize(std::max<qint64>(0, bytes));
}

// Times are stored in UTC and converted to the local zone first, so day and hour match the user's
// clock; day and month have no leading zeros and the hour uses a 24-hour clock.
QString timeText(const QDateTime& utc)
{
    return utc.toLocalTime().toString(QStringLiteral("d.M.yyyy H:mm"));
}

// Label of a file's state in the detail rows; a value outside the four cases gives an empty
// string.
QString fileStateText(FileState state)
{
    switch (state) {
    case FileState::Missing:
        return QStringLiteral("chybí");
    case FileState::Differs:
        return QStringLiteral("liší se");
    case FileState::Unused:
        return QStringLiteral("nepoužitý");
    case FileState::Partial:
        return QStringLiteral("nedokončený .part");
    }
    return QString();
}

// Label of a program's state in the detail rows; the programs column uses a shorter word for
// Missing.
QString programStateText(ProgramState state)
{
    switch (state) {
    case ProgramState::Current:
        return QStringLiteral("aktuální");
    case ProgramState::Differs:
        return QStringLiteral("liší se");
    case ProgramState::OnlyOnPanel:
        return QStringLiteral("jen na panelu");
    case ProgramState::Missing:
        return QStringLiteral("na panelu chybí");
    }
    return QString();
}

// Per-state tallies of a panel's files, indexed by the state's integer value, with four slots for
// the four states; both arrays start zeroed.
struct FileCounts {
    int count[4] = {};
    qint64 bytes[4] = {};
    int of(FileState state) const { return count[static_cast<int>(state)]; }
    qint64 bytesOf(FileState state) const { return bytes[static_cast<int>(state)]; }
};

// One pass over the files: each adds one to its state's count and its size to its state's bytes.
// An unknown (negative) size counts as zero, so it cannot lower a total; e.g. two Unused files of
// 100 and -1 bytes give count 2 and 100 bytes.
FileCounts countFiles(const PanelStatus& panel)
{
    FileCounts counts;
    for (const FileStatus& file : panel.files) {
        ++counts.count[static_cast<int>(file.state)];
        counts.bytes[static_cast<int>(file.state)] += std::max<qint64>(0, file.bytes);
    }
    return counts;
}

// Reached (and how fast) or why not; a panel that was not read whole says why too.
QString reachText(const PanelStatus& panel)
{
    if (!panel.reached)
        return QStringLiteral("nedostupný: %1").arg(panel.reason);
    // A reached panel may still carry a reason when reading it failed partway; e.g. a 42 ms
    // connection with a reason reads "dostupný (42 ms); CHYBA: …".
    QString text = QStringLiteral("dostupný (%1 ms)").arg(panel.connectMs);
    if (!panel.reason.isEmpty())
        text += QStringLiteral("; CHYBA: %1").arg(panel.reason);
    return text;
}

// How many of the panel's programs stand how.
QString programsText(const PanelStatus& panel)
{
    // An unreached panel has no program list to count, so the column shows a dash.
    if (!panel.reached)
        return QStringLiteral("-");
    // One counter per ProgramState, indexed by its integer value, as FileCounts does for files.
    int states[4] = {};
    for (const ProgramStatus& program : panel.programs)
        ++states[static_cast<int>(program.state)];
    QStringList parts;
    // The fixed order makes the column read the same on every panel, and states with no programs
    // are skipped; e.g. 3 current and 1 missing give "3 aktuální, 1 chybí".
    for (const ProgramState state : {ProgramState::Current, ProgramState::Differs,
                                     ProgramState::OnlyOnPanel, ProgramState::Missing}) {
        // The column says these are programs: "chybí" is enough there.
        if (const int n = states[static_cast<int>(state)])
            parts.append(QStringLiteral("%1 %2").arg(n).arg(state == ProgramState::Missing
                                                                ? QStringLiteral("chybí")
                                                                : programStateText(state)));
    }
    // A reached panel with no programs gets a phrase rather than an empty cell.
    return parts.isEmpty() ? QStringLiteral("žádný program") : parts.join(QStringLiteral(", "));
}

// What needs attention among the panel's files: the kinds there are, with counts (and the
// bytes of those a clean-up would take).
QString filesText(const PanelStatus& panel)
{
    // As with programs, an unreached panel shows a dash.
    if (!panel.reached)
        return QStringLiteral("-");
    const FileCounts counts = countFiles(panel);
    QStringList parts;
    // "vše na místě" depends only on Missing and Differs, so unused or .part counts can still
    // follow it in the same cell.
    if (counts.of(FileState::Missing) == 0 && counts.of(FileState::Differs) == 0)
        parts.append(QStringLiteral("vše na místě"));
    if (const int n = counts.of(FileState::Missing))
        parts.append(QStringLiteral("chybí %1").arg(n));
    if (const int n = counts.of(FileState::Differs))
        parts.append(QStringLiteral("liší se %1").arg(n));
    // Only Unused and Partial carry a byte total, since these are the files "Uklidit…" removes;
    // e.g. 3 unused files read "nepoužité 3 (…)" with their summed size.
    for (const FileState state : {FileState::Unused, FileState::Partial}) {
        if (const int n = counts.of(state)) {
            parts.append(QStringLiteral("%1 %2 (%3)")
                             .arg(state == FileState::Unused ? QStringLiteral("nepoužité")
                                                             : QStringLiteral(".part"))
                             .arg(n)
                             .arg(bytesText(counts.bytesOf(state))));
        }
    }
    return parts.join(QStringLiteral("; "));
}

// The free space as a bar: the used part filled, "volno X z Y" on it.
QProgressBar* spaceBar(const PanelStatus& panel)
{
    // The bar has no parent here; fillPanel hands it to the tree with setItemWidget, which takes
    // ownership.
    auto* bar = new QProgressBar;
    bar->setTextVisible(true);
    bar->setAlignment(Qt::AlignCenter);
    // A proportion needs a known total above zero; this also keeps the division below from
    // dividing by zero.
    if (panel.space && panel.space->total > 0) {
        const qint64 total = panel.space->total;
        // Clamping keeps the used part within 0..total even if free is above total or below zero.
        const qint64 used = std::clamp<qint64>(total - panel.space->free, 0, total);
        // A range of 0..1000 shows tenths of a percent; e.g. total 64 GB with 16 GB free gives
        // used 48 GB and value 48 * 1000 / 64 = 750, three quarters filled.
        bar->setRange(0, 1000);
        bar->setValue(int(used * 1000 / total));
        bar->setFormat(
            QStringLiteral("volno %1 z %2").arg(bytesText(panel.space->free), bytesText(total)));
    } else {
        // With no usable total the bar stays empty, and its text tells a reached panel whose space
        // is unknown from an unreached one.
        bar->setRange(0, 1);
        bar->setValue(0);
        bar->setFormat(panel.reached ? QStringLiteral("neznámé") : QStringLiteral("-"));
    }
    // The tooltip repeats the text, which the fixed column width may cut off.
    bar->setToolTip(bar->format());
    return bar;
}

} // namespace

// A given program both titles the window and goes into the request, so each panel's copy is
// compared with it.
PanelStatusDlg::PanelStatusDlg(const ConfigTAG& config, std::optional<LocalProgram> program,
                               const PanelStatusContext& context, QWidget* parent)
    : QDialog(parent), m_config(config), m_context(context)
{
    setWindowTitle(program ? QStringLiteral("Stav panelů - %1").arg(program->name) : kCaption);
    // Without a prompt from the context the window makes its own. prompt() falls back to it, and
    // the dialog owns it for its lifetime.
    if (!m_context.prompt)
        m_ownPrompt = std::make_unique<MessageBoxPrompt>(this);

    m_request.localDataDir = config.DATA;
    m_request.localProgramsDir = config.PROG;
    m_request.program = std::move(program);
    // Panels are numbered from 1, while the SFTP slots start at 0. A slot with an empty NAME is
    // skipped, so the request may hold fewer than kPanelCount tasks, or none.
    for (int panel = 1; panel <= kPanelCount; ++panel) {
        const SftpInfoTAG& info = config.SFTP[static_cast<size_t>(panel - 1)];
        if (!info.NAME.isEmpty())
            m_request.panels.push_back(panelStatusTask(info, panel));
    }

    m_tree = new QTreeWidget(this);
    m_tree->setHeaderLabels({QStringLiteral("Panel"), QStringLiteral("Stav"),
                             QStringLiteral("Programy"), QStringLiteral("Soubory"),
                             QStringLiteral("Volné místo"), QStringLiteral("Zámek"),
                             QStringLiteral("Poslední úplné odeslání")});
    m_tree->setRootIsDecorated(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Only the files column stretches; the others keep the fixed widths set below.
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(FilesColumn, QHeaderView::Stretch);
    m_tree->setColumnWidth(PanelColumn, 160);
    m_tree->setColumnWidth(StateColumn, 130);
    m_tree->setColumnWidth(ProgramsColumn, 170);
    m_tree->setColumnWidth(SpaceColumn, 190);
    m_tree->setColumnWidth(LockColumn, 80);
    m_tree->setColumnWidth(LastSendColumn, 220);
    // A new selection can change whether the clean button applies.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });

    m_summary = new QLabel(this);
    m_summary->setWordWrap(true);

    const auto button = [this](const QString& text) {
        auto* made = new QPushButton(text, this);
        // Enter starts nothing here: no button takes it.
        made->setAutoDefault(false);
        made->setDefault(false);
        return made;
    };
    m_refresh = button(QStringLiteral("Obnovit"));
    m_clean = button(QStringLiteral("Uklidit…"));
    m_clean->setToolTip(QStringLiteral("Odstraní z vybraného panelu soubory, které žádný "
                                       "program na panelu nepoužívá, a nedokončené soubory .part"));
    m_details = button(QStringLiteral("Podrobnosti"));
    // Being checkable, its state also decides whether rows rebuilt by showStatus are expanded.
    m_details->setCheckable(true);
    m_close = button(QStringLiteral("Zavřít"));
    connect(m_refresh, &QPushButton::clicked, this, [this] { refresh(); });
    connect(m_clean, &QPushButton::clicked, this, [this] { cleanSelected(); });
    connect(m_details, &QPushButton::toggled, this,
            [this](bool on) { on ? m_tree->expandAll() : m_tree->collapseAll(); });
    // reject ends in done(), so closing the window also passes any job to stopJobs.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_refresh);
    buttons->addWidget(m_clean);
    buttons->addWidget(m_details);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_summary);
    layout->addLayout(buttons);

    // Opens at its least size, which a laptop's screen holds; it may grow from there.
    makeResizable(this, QSize(1320, 380));
    keepOnScreen(this);
    // With no job and no selection yet, this leaves clean disabled and enables refresh only when
    // there is a panel.
    updateButtons();
}

// Detaches any running job, as done() does, for a dialog that is destroyed without being closed.
PanelStatusDlg::~PanelStatusDlg()
{
    stopJobs();
}

UserPrompt& PanelStatusDlg::prompt()
{
    // The context's prompt wins. Otherwise m_ownPrompt is used, which the constructor creates
    // exactly when the context has none, so the dereference always has a target.
    return m_context.prompt ? *m_context.prompt : *m_ownPrompt;
}

SftpClientFactory PanelStatusDlg::clients() const
{
    // An empty factory in the context means the libssh2 one; it is asked for anew for each job.
    return m_context.sftpClients ? m_context.sftpClients : Libssh2SftpClient::factory();
}

SftpSettings PanelStatusDlg::settings() const
{
    // Settings given in the context are used; otherwise default-constructed settings are.
    return m_context.sftpSettings ? *m_context.sftpSettings : SftpSettings();
}

void PanelStatusDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first showing reads the status, so the window appears before any network work
    // starts; showing it again after a hide does not refresh.
    if (!m_shownOnce) {
        m_shownOnce = true;
        refresh();
    }
}

void PanelStatusDlg::done(int result)
{
    // Accept and reject both end here, so a job's result never reaches a closed window.
    stopJobs();
    QDialog::done(result);
}

void PanelStatusDlg::stopJobs()
{
    // The window does not wait: a job that is still in the network ends on its own, and
    // what it finds is not shown (nor is a clean-up's outcome told, nor a status read).
    if (m_statusJob) {
        // Disconnecting first ensures the finished handler, which captures this, never runs;
        // moving the pointer out also makes busy() false at once.
        m_statusJob->disconnect(this);
        releaseWhenFinished(std::move(m_statusJob));
    }
    if (m_cleanJob) {
        m_cleanJob->disconnect(this);
        releaseWhenFinished(std::move(m_cleanJob));
    }
}

void PanelStatusDlg::refresh()
{
    if (busy())
        return;
    // With no named panel there is nothing to read, so the summary points to the SFTP settings
    // instead of starting a job.
    if (m_request.panels.empty()) {
        m_summary->setText(QStringLiteral("Není nastaven žádný panel s názvem (Nastavení - SFTP "
                                          "přenos dat)."));
        updateButtons();
        return;
    }
    m_summary->setText(QStringLiteral("Zjišťuji stav panelů…"));
    m_statusJob = std::make_unique<PanelStatusJob>(m_request, clients(), settings());
    connect(m_statusJob.get(), &PanelStatusJob::finished, this,
            [this](const Result<PanelStatusList>& panels) {
                // The job is moved out first, so busy() is false while the status is shown and
                // updateButtons enables the buttons. The local keeps the job alive until the
                // handler returns.
                const std::unique_ptr<PanelStatusJob> job = std::move(m_statusJob);
                showStatus(panels.value());
            });
    // Buttons are updated before start, so they are already disabled while the job runs.
    updateButtons();
    m_statusJob->start();
}

void PanelStatusDlg::showStatus(const std::vector<PanelStatus>& panels)
{
    // Remembers the row of the selected panel, taking the parent when a detail row is selected;
    // with nothing selected, row 0 is used.
    const int selected = m_tree->currentItem()
                             ? m_tree->indexOfTopLevelItem(m_tree->currentItem()->parent()
                                                               ? m_tree->currentItem()->parent()
                                                               : m_tree->currentItem())
                             : 0;
    m_panels = panels;
    m_tree->clear();
    for (const PanelStatus& panel : m_panels) {
        auto* item = new QTreeWidgetItem(m_tree);
        fillPanel(item, panel);
    }
    // Rebuilt rows start collapsed, so an active details toggle has to be applied again.
    if (m_details->isChecked())
        m_tree->expandAll();
    // Clamping keeps the remembered row valid when fewer panels come back; e.g. row 4 with 3
    // panels selects row 2.
    if (m_tree->topLevelItemCount() > 0)
        m_tree->setCurrentItem(
            m_tree->topLevelItem(std::clamp(selected, 0, m_tree->topLevelItemCount() - 1)));
    // fine() gets the compared program's name, or an empty string when the window was opened
    // without one.
    const long fine =
        std::count_if(m_panels.cbegin(), m_panels.cend(), [this](const PanelStatus& panel) {
            return panel.fine(m_request.program ? m_request.program->name : QString());
        });
    m_summary->setText(QStringLiteral("Stav zjištěn v %1: v pořádku %2 z %3 panelů.")
                           .arg(QTime::currentTime().toString(QStringLiteral("H:mm:ss")))
                           .arg(fine)
                           .arg(m_panels.size()));
    updateButtons();
    // Emitted after the buttons are updated, so a listener sees the window's final state.
    Q_EMIT statusShown();
}

void PanelStatusDlg::fillPanel(QTreeWidgetItem* item, const PanelStatus& panel)
{
    const auto setText = [item](int column, const QString& text) {
        item->setText(column, text);
        item->setToolTip(column, text);
    };
    // e.g. panel 2 reads "2. " followed by its name.
    setText(PanelColumn, QStringLiteral("%1. %2").arg(panel.panel).arg(panel.name));
    setText(StateColumn, reachText(panel));
    setText(ProgramsColumn, programsText(panel));
    setText(FilesColumn, filesText(panel));
    setText(LockColumn, panel.lockHolder.isEmpty() ? QStringLiteral("-") : panel.lockHolder);
    setText(LastSendColumn, panel.lastSend
                                ? QStringLiteral("%1, %2, %3")
                                      .arg(panel.lastSend->program, timeText(panel.lastSend->time),
                                           panel.lastSend->computer)
                                : QStringLiteral("-"));
    // An unreached panel gets the critical icon, a fine one the check mark, and any other reached
    // panel the warning.
    const bool fine = panel.fine(m_request.program ? m_request.program->name : QString());
    item->setIcon(PanelColumn, style()->standardIcon(!panel.reached ? QStyle::SP_MessageBoxCritical
                                                     : fine         ? QStyle::SP_DialogApplyButton
                                                            : QStyle::SP_MessageBoxWarning));
    m_tree->setItemWidget(item, SpaceColumn, spaceBar(panel));

    // The details take the whole width of their line.
    const auto addDetail = [item](const QString& text) {
        auto* child = new QTreeWidgetItem(item);
        child->setText(PanelColumn, text);
        child->setToolTip(PanelColumn, text);
        child->setFirstColumnSpanned(true);
    };
    // Why a panel could not be reached (or read whole) is seldom short.
    if (!panel.reason.isEmpty())
        addDetail((panel.reached ? QStringLiteral("chyba: ") : QStringLiteral("nedostupný: ")) +
                  panel.reason);
    // One child row per program: its state, its date when valid, and why it could not be read when
    // set.
    for (const ProgramStatus& program : panel.programs) {
        QString text =
            QStringLiteral("program %1: %2").arg(program.name, programStateText(program.state));
        if (program.date.isValid())
            text += QStringLiteral(", ") + timeText(program.date);
        if (!program.why.isEmpty())
            text += QStringLiteral(" - nelze přečíst: ") + program.why;
        addDetail(text);
    }
    // One child row per file. A negative size is unknown, and for a Differs file it is shown as
    // not on the panel, e.g. "liší se: path (na panelu není)".
    for (const FileStatus& file : panel.files) {
        addDetail(QStringLiteral("%1: %2 (%3)")
                      .arg(fileStateText(file.state), file.path,
                           file.bytes >= 0 ? bytesText(file.bytes)
                           : file.state == FileState::Differs
                               ? QStringLiteral("na panelu není")
                               : QStringLiteral("velikost neznámá")));
    }
}

// A detail row stands for its panel, so its parent is used. Unreached panels and rows beyond
// m_panels give no task, which keeps cleaning off them. The task is matched by panel number, not
// by row.
std::optional<PanelTask> PanelStatusDlg::selectedTask() const
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item)
        return std::nullopt;
    if (item->parent())
        item = item->parent();
    const int row = m_tree->indexOfTopLevelItem(item);
    if (row < 0 || size_t(row) >= m_panels.size() || !m_panels[size_t(row)].reached)
        return std::nullopt;
    const int panel = m_panels[size_t(row)].panel;
    for (const PanelTask& task : m_request.panels) {
        if (task.panel == panel)
            return task;
    }
    return std::nullopt;
}

void PanelStatusDlg::updateButtons()
{
    // Refresh needs an idle window and at least one named panel; clean needs an idle window and a
    // selected reached panel that has a task.
    m_refresh->setEnabled(!busy() && !m_request.panels.empty());
    m_clean->setEnabled(!busy() && selectedTask().has_value());
}

void PanelStatusDlg::cleanSelected()
{
    if (busy())
        return;
    const std::optional<PanelTask> task = selectedTask();
    if (!task)
        return;
    // What would go is read from the panel first, so the question names it exactly.
    m_summary->setText(QStringLiteral("Zjišťuji, co lze na panelu %1 uklidit…").arg(task->name));
    // The dry run's outcome goes to cleanLooked, which asks the user and only then starts the real
    // run.
    startClean(*task, true);
}

void PanelStatusDlg::startClean(const PanelTask& task, bool dryRun)
{
    CleanOptions options;
    options.dryRun = dryRun;
    // The clean-up's journal line goes where the context says.
    options.journalPath = m_context.journalPath;
    m_cleanJob = std::make_unique<PanelCleanJob>(task, options, clients(), settings());
    connect(m_cleanJob.get(), &PanelCleanJob::finished, this,
            [this, task, dryRun](const Result<CleanOutcome>& outcome) {
                // The job is moved into a local before cleanLooked may call startClean. Otherwise
                // assigning the next job to m_cleanJob would destroy this one while its own signal
                // is still being handled.
                const std::unique_ptr<PanelCleanJob> job = std::move(m_cleanJob);
                updateButtons();
                if (dryRun)
                    cleanLooked(task, outcome);
                else
                    cleanDone(task, outcome);
            });
    updateButtons();
    m_cleanJob->start();
}

void PanelStatusDlg::cleanLooked(const PanelTask& task, const Result<CleanOutcome>& outcome)
{
    // A failed dry run ends the clean-up with a warning, and cleanEnded is still emitted.
    if (!outcome) {
        m_summary->clear();
        prompt().tell(outcome.reason(), kCleanCaption, PromptIcon::Warning);
        Q_EMIT cleanEnded();
        return;
    }
    // Only entries without a why count, as those are the ones cleanDone lists as removed; e.g. 5
    // entries, 2 of them with a why, give 3.
    int count = 0;
    for (const CleanedFile& file : outcome->files)
        count += file.why.isEmpty() ? 1 : 0;
    if (count == 0) {
        m_summary->clear();
        prompt().tell(QStringLiteral("Na panelu %1 není co uklidit: každý soubor jeho datové "
                                     "složky používá některý program.")
                          .arg(task.name),
                      kCleanCaption, PromptIcon::Information);
        Q_EMIT cleanEnded();
        return;
    }
    const QString question =
        QStringLiteral("Odstranit z panelu %1 soubory, které žádný program na panelu "
                       "nepoužívá, a nedokončené soubory .part?\r\n\r\nSouborů: %2, "
                       "celkem %3.\r\n\r\nSložky zůstanou.")
            .arg(task.name)
            .arg(count)
            .arg(bytesText(outcome->freedBytes));
    // No is the default button of the question.
    const Answer answer = prompt().askStyled(question, kCleanCaption, PromptIcon::Question,
                                             QuestionStyle{QuestionButtons::YesNo, Answer::No});
    // Any answer but Yes declines, and nothing is removed.
    if (answer != Answer::Yes) {
        m_summary->setText(QStringLiteral("Úklid panelu %1 se nekonal.").arg(task.name));
        Q_EMIT cleanEnded();
        return;
    }
    m_summary->setText(QStringLiteral("Uklízím panel %1…").arg(task.name));
    // The real run reuses the same task that the dry run looked at.
    startClean(task, false);
}

void PanelStatusDlg::cleanDone(const PanelTask& task, const Result<CleanOutcome>& outcome)
{
    if (!outcome) {
        prompt().tell(outcome.reason(), kCleanCaption, PromptIcon::Warning);
    } else {
        QStringList removed;
        for (const CleanedFile& file : outcome->files) {
            if (file.why.isEmpty())
                removed.append(QStringLiteral("%1 (%2)").arg(file.path, bytesText(file.bytes)));
        }
        // At most 20 names are listed; e.g. 25 removed files show 20 and "… a dalších 5".
        constexpr int kListed = 20;
        QString text;
        if (!removed.isEmpty()) {
            text = QStringLiteral("Odstraněno:\r\n") +
                   removed.mid(0, kListed).join(QStringLiteral("\r\n"));
            if (removed.size() > kListed)
                text += QStringLiteral("\r\n… a dalších %1").arg(removed.size() - kListed);
            text += QStringLiteral("\r\n\r\n");
        }
        text += cleanOutcomeText(task, outcome.value(), false).trimmed();
        // Any failure turns the report into a warning.
        prompt().tell(text, kCleanCaption,
                      outcome->failures > 0 ? PromptIcon::Warning : PromptIcon::Information);
    }
    Q_EMIT cleanEnded();
    // The status is read again to show the panel after the clean-up. This can start only because
    // the handler already moved the job out, so busy() is false.
    refresh();
}

} // namespace clipvane
