#include "ui/ProjectDlg.h"

#include "model/LoopDisplay.h"
#include "model/ProgramScript.h"
#include "model/ProjectSession.h"
#include "platform/Clock.h"
#include "platform/UserPrompt.h"
#include "playback/LoopPlayback.h"
#include "report/LoopPicture.h"
#include "report/LoopReport.h"
#include "store/ProgramStore.h"
#include "store/Transfer.h"
#include "store/TransferJob.h"
#include "ui/DialogLook.h"
#include "ui/ElidedText.h"
#include "ui/Icons.h"
#include "ui/ListCtrlEx.h"
#include "ui/PanelStatusDlg.h"
#include "ui/PreviewDlg.h"
#include "ui/ProgressDlg.h"
#include "ui/ReportDlg.h"
#include "ui/ScreenPlacement.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSysInfo>

namespace clipvane {
namespace {

using CK = ControlKind;
namespace CS = ControlStyle;

// The labels of the four loop times; control 1008 beside them holds the values, each on
// the line of its label.
constexpr const char16_t* kTimesLabels =
    u"Požadovaná délka smyčky\r\n\r\nVýsledná délka základní\r\n(zadaný počet "
    u"opakovaní)\r\n\r\nVýsledná délka celková\r\n(rozšířený počet opakovaní)\r\n\r\nZbytkový čas";

constexpr ControlDesc kProjectControls[] = {
    {-1, CK::Label, u"Projekt", 7, 9, 30, 8},
    {ProjectDlg::ProjectName, CK::Edit, u"", 40, 7, 250, 14, CS::ReadOnly},
    {ProjectDlg::LoopList, CK::ListView, u"", 7, 27, 470, 392},
    {ProjectDlg::SaveProgram, CK::PushButton, u"Uložit jako program pro Lumatile", 485, 7, 187, 22},
    {ProjectDlg::Visualize, CK::PushButton, u"Vizualizace", 485, 33, 61, 16},
    {ProjectDlg::Report, CK::PushButton, u"Přehled", 548, 33, 61, 16},
    {ProjectDlg::Play, CK::PushButton, u"Přehrát", 611, 33, 61, 16},
    {-1, CK::GroupBox, u"Časy", 485, 54, 187, 102},
    {-1, CK::Label, kTimesLabels, 491, 66, 105, 86, CS::Multiline},
    {ProjectDlg::Times, CK::Label, u"", 598, 66, 68, 86, CS::Multiline | CS::RightText},
    {-1, CK::Label, u"Statistika výsledná dle kategorií", 485, 161, 187, 8},
    {ProjectDlg::Statistics, CK::Edit, u"", 485, 171, 187, 160, CS::Multiline | CS::ReadOnly},
    {-1, CK::GroupBox, u"Odeslat program i soubory pomocí SFTP", 485, 336, 187, 83},
    {ProjectDlg::Panel1, CK::CheckBox, u"", 492, 348, 84, 10},
    {ProjectDlg::Panel1 + 1, CK::CheckBox, u"", 580, 348, 84, 10},
    {ProjectDlg::Panel1 + 2, CK::CheckBox, u"", 492, 362, 84, 10},
    {ProjectDlg::Panel1 + 3, CK::CheckBox, u"", 580, 362, 84, 10},
    {ProjectDlg::Send, CK::PushButton, u"Odeslat", 492, 378, 112, 34, CS::Disabled},
    {ProjectDlg::PanelStatus, CK::PushButton, u"Stav panelů", 607, 378, 58, 34},
};

constexpr DialogDesc kProjectDesc{145, u"Projekt", 679, 426, u"MS Shell Dlg", 8, kProjectControls};

// Where each control stands at the dialog's least size, in dialog units, and how it follows
// the dialog as it grows. The template is taller than a laptop screen holds; here the loop
// list and the statistics are 40 units shorter and the send group stands that much higher,
// everything else as in the template. The loop list takes the room both ways, the
// statistics take the height; the column beside the list keeps its width and moves with
// the right edge, and the send group moves with the bottom edge.
constexpr int kLeastWidth = 679;  // dialog units
constexpr int kLeastHeight = 386; // dialog units

constexpr PlacedControl kProjectPlacement[] = {
    {7, 9, 30, 8, {Across::Keep, Down::Keep}},            // "Projekt"
    {40, 7, 250, 14, {Across::Keep, Down::Keep}},         // program name
    {7, 27, 470, 352, {Across::Widen, Down::Lengthen}},   // loop list
    {485, 7, 187, 22, {Across::Move, Down::Keep}},        // save
    {485, 33, 61, 16, {Across::Move, Down::Keep}},        // "Vizualizace"
    {548, 33, 61, 16, {Across::Move, Down::Keep}},        // "Přehled"
    {611, 33, 61, 16, {Across::Move, Down::Keep}},        // "Přehrát"
    {485, 54, 187, 102, {Across::Move, Down::Keep}},      // group "Časy"
    {491, 66, 105, 86, {Across::Move, Down::Keep}},       // time labels
    {598, 66, 68, 86, {Across::Move, Down::Keep}},        // times
    {485, 161, 187, 8, {Across::Move, Down::Keep}},       // statistics label
    {485, 171, 187, 120, {Across::Move, Down::Lengthen}}, // statistics
    {485, 296, 187, 83, {Across::Move, Down::Move}},      // group "Odeslat ..."
    {492, 308, 84, 10, {Across::Move, Down::Move}},       // panel 1
    {580, 308, 84, 10, {Across::Move, Down::Move}},       // panel 2
    {492, 322, 84, 10, {Across::Move, Down::Move}},       // panel 3
    {580, 322, 84, 10, {Across::Move, Down::Move}},       // panel 4
    {492, 338, 112, 34, {Across::Move, Down::Move}},      // "Odeslat"
    {607, 338, 58, 34, {Across::Move, Down::Move}},       // "Stav panelů"
};
static_assert(std::size(kProjectPlacement) == std::size(kProjectControls),
              "every control of the project dialog has its place");

// The byte of a 32-bit flag that holds its lowest eight bits, whatever the byte order.
quint8& lowestByte(quint32& flag)
{
    auto* bytes = reinterpret_cast<quint8*>(&flag);
    return QSysInfo::ByteOrder == QSysInfo::BigEndian ? bytes[3] : bytes[0];
}

} // namespace

const DialogDesc& ProjectDlg::templateDesc()
{
    return kProjectDesc;
}

ProjectDlg::ProjectDlg(ProjectData& project, const QString& projectName, ConfigTAG& config,
                       const ProjectDlgContext& context, QWidget* parent)
    : MyCDialog(kProjectDesc, parent), m_project(project), m_projectName(projectName),
      m_config(config), m_context(context)
{
    if (m_context.prompt)
        setPrompt(m_context.prompt);
    m_loopList = control<ListCtrlEx>(LoopList);

    // The controls stand at their least-size places; the dialog may grow from there.
    m_anchors.addPlaced(dialogTemplate(), kProjectPlacement);
    const QSize least = dialogTemplate().units().toPixels(QSize(kLeastWidth, kLeastHeight));
    m_anchors.setBaseSize(least);
    makeResizable(this, least);
    keepOnScreen(this);

    const auto onClick = [this](int number, auto slot) {
        connect(control<QAbstractButton>(number), &QAbstractButton::clicked, this, slot);
    };
    onClick(SaveProgram, [this] { saveProgram(); });
    onClick(Send, [this] { sendToPanels(); });
    onClick(Visualize, [this] { visualizeLoop(); });
    onClick(Report, [this] { showReport(); });
    onClick(Play, [this] { playLoop(); });
    onClick(PanelStatus, [this] { showPanelStatus(); });
}

QString ProjectDlg::projectFolder() const
{
    return ProjectSession::folderOf(m_config.PROG, m_projectName);
}

void ProjectDlg::onInitDialog()
{
    control<QLineEdit>(ProjectName)->setText(m_projectName);

    // The two buttons that matter most: the dialog's font 1.2 times as high, weight 600.
    const QFont emphasis = emphasisFont(font());
    control(SaveProgram)->setFont(emphasis);
    control(Send)->setFont(emphasis);

    setUpLoopList();

    auto* statistics = control<QPlainTextEdit>(Statistics);
    setUpStatisticsEdit(statistics, dialogTemplate().units());

    control<QLabel>(Times)->setText(displayLines(loopTimesText(m_project)));
    statistics->setPlainText(displayLines(m_project.statText));

    for (int panel = 0; panel < kPanelCount; ++panel) {
        const SftpInfoTAG& info = m_config.SFTP[size_t(panel)];
        auto* box = control<QCheckBox>(Panel1 + panel);
        // A name longer than the box ends with "…"; the tool tip shows it whole.
        showElided(box, info.NAME);
        box->setVisible(!info.NAME.isEmpty());
        // A check box holds 0 or 1, while the transfer sends to every panel whose flag
        // is not 0 (a project file may carry any number there): the flag is made 0 or 1
        // first, so that the check mark always shows what "Odeslat" will do.
        quint32& flag = m_project.sendToPanel[size_t(panel)];
        flag = flag != 0 ? 1 : 0;
        addBinding(BindingTAG::of<BIND_CHECK>(Panel1 + panel, lowestByte(flag)));
    }
    loadControls();
    // "Odeslat" waits for a successful save in this dialog.
    control(Send)->setEnabled(false);
}

void ProjectDlg::setUpLoopList()
{
    m_loopList->setReportStyle(smallImageList(), QAbstractItemView::SingleSelection);
    m_loopList->insertColumns(loopColumns());
    const int count = int(std::min<qsizetype>(m_project.loopCount, m_project.loop.size()));
    m_loopList->attachRows(
        &m_project, count,
        [](const ProjectData& project, ListCellRequest& request) {
            if (request.row < 0 || request.row >= project.loopCount ||
                request.row >= project.loop.size())
                return;
            const PrjBuildTAG& entry = project.loop.at(request.row);
            answerCell(
                request, [&](int column) { return loopCellText(entry, column); },
                [&](int column) { return loopCellIcon(entry, column); });
        },
        [](const ProjectData& project, int row, int, ListColour&, ListColour& background,
           quint32&) {
            if (sharesExclusiveGroup(project, row))
                background = listColour(255, 224, 224);
        });
}

ProjectDlg::~ProjectDlg()
{
    // A pass still running is stopped and waited for: it needs nothing of this thread.
    m_sendJob.reset();
}

void ProjectDlg::saveProgram()
{
    const ScriptSaveResult result =
        saveProgramScript(m_project, projectFolder(), m_projectName, prompt(), *m_context.clock);
    // A declined or failed save leaves "Odeslat" as it was: a send after a failed write
    // would put a cut or stale script on the panels.
    if (result == ScriptSaveResult::Written)
        control(Send)->setEnabled(true);
}

void ProjectDlg::sendToPanels()
{
    if (sending())
        return;
    // The progress window stays from the send's first question to its last message, and
    // the dialog waits under it; each pass runs off the window's thread.
    m_sendProgress = std::make_unique<ProgressDlg>(this);
    m_sendProgress->openProgress(kTransferProgressTitle);
    if (!confirmSend(m_project, m_config, prompt())) {
        endSend();
        return;
    }
    startSendPass();
}

void ProjectDlg::startSendPass()
{
    m_sendJob = std::make_unique<TransferJob>(m_project, m_config, m_projectName,
                                              m_context.sftpClients ? m_context.sftpClients
                                                                    : Libssh2SftpClient::factory());
    if (m_context.pause)
        m_sendJob->setPause(m_context.pause);
    if (m_context.sftpSettings)
        m_sendJob->setClientSettings(*m_context.sftpSettings);
    connect(m_sendJob.get(), &TransferJob::finished, this,
            [this](const Result<PassReport>& report) {
                // The job has said its last; it goes now (its thread is at its end).
                const std::unique_ptr<TransferJob> job = std::move(m_sendJob);
                sendPassEnded(report.value());
            });
    m_sendProgress->bind(*m_sendJob);
    m_sendJob->start();
}

void ProjectDlg::sendPassEnded(const PassReport& report)
{
    tellAll(prompt(), report.messages);
    if (afterSendPass(report.pass, prompt(), *m_context.shell))
        startSendPass();
    else
        endSend();
}

void ProjectDlg::endSend()
{
    m_sendProgress.reset();
}

void ProjectDlg::visualizeLoop()
{
    clipvane::visualizeLoop(m_project, prompt(), *m_context.shell);
}

void ProjectDlg::showReport()
{
    const Result<LoopReport> report = makeLoopReport(m_project);
    if (!report) {
        prompt().tell(report.reason(), QStringLiteral("Přehled"), PromptIcon::Warning);
        return;
    }
    ReportDlg dialog(report.value(), projectFolder() + QStringLiteral("/prehled.pdf"), &prompt(),
                     this);
    StatementHeader header{m_projectName, QString(), QDateTime::currentDateTime()};
    if (m_context.clock)
        header.made = m_context.clock->nowLocal();
    ProgramXmlTAG description;
    if (!m_projectName.isEmpty()) {
        readProgramDescription(m_config.PROG.str(), m_projectName, description);
        header.description = description.DESC.str();
    }
    dialog.setStatementHeader(header);
    dialog.exec();
}

void ProjectDlg::playLoop()
{
    LoopPlayback playback = playbackOf(m_project, m_config.DATA);
    if (playback.isEmpty()) {
        prompt().tell(QStringLiteral("Smyčka nemá žádnou délku - není co přehrát."),
                      QStringLiteral("Přehrát"), PromptIcon::Warning);
        return;
    }
    // The report gives the timeline its look; the preview plays without it as well.
    PreviewDlg preview(std::move(playback), computeLoopReport(m_project), m_projectName, this);
    preview.exec();
}

void ProjectDlg::showPanelStatus()
{
    LocalProgram program{m_projectName, projectFolder(), {}};
    for (const PrjInfoTAG& item : m_project.items)
        program.items.append(item.PATH);
    PanelStatusContext context;
    context.prompt = &prompt();
    context.sftpClients = m_context.sftpClients;
    context.sftpSettings = m_context.sftpSettings;
    PanelStatusDlg dialog(m_config, std::move(program), context, this);
    dialog.exec();
}

void ProjectDlg::resizeEvent(QResizeEvent* event)
{
    MyCDialog::resizeEvent(event);
    m_anchors.place(size());
}

void ProjectDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter on anything but a button ends the dialog as OK would; a focused button takes
    // Enter itself.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers() == Qt::NoModifier &&
        !qobject_cast<QPushButton*>(focusWidget())) {
        accept();
        return;
    }
    MyCDialog::keyPressEvent(event);
}

} // namespace clipvane
