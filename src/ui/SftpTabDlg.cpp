/*
 * Builds the SFTP settings as a tab control with one page per panel. Each page is a SftpSubDlg
 * bound to that panel's record in the configuration and to the single rename wait that all pages
 * share. A page can forget a server's stored host key or unlock the panel. Unlocking runs
 * PanelUnlockJob under a progress dialog; when the first step finds a lock, the user's answer
 * starts a second job for the removal, and the final outcome is reported before the progress
 * dialog is dropped. After its pages are added, the tab dialog grows to fit them.
 */
#include "ui/SftpTabDlg.h"

#include "store/PanelUnlock.h"
#include "store/SftpClient.h"
#include "ui/DlgCTabCtrl.h"
#include "ui/ProgressDlg.h"
#include "ui/ScreenPlacement.h"

#include <QKeyEvent>
#include <QPushButton>

#include <algorithm>

namespace clipvane {
namespace {

using CK = ControlKind;
namespace CS = ControlStyle;

constexpr const char16_t* kDialogFont = u"MS Shell Dlg";

// The tab control comes from makeTabControl, with OK below it.
constexpr ControlDesc kTabControls[] = {
    {SftpTabDlg::Tabs, CK::Custom, u"", 1, 1, 345, 367},
    {1, CK::DefaultButton, u"OK", 148, 372, 50, 14},
};

// The panel page. Everything from the server edit (1040) to the wait edit (1045) in this
// order is enabled by the name, labels and groups included (the rate limit among them);
// the name's own texts come before it.
constexpr ControlDesc kPageControls[] = {
    {-1, CK::Label, u"Název", 10, 12, 60, 8},
    {SftpSubDlg::Name, CK::Edit, u"", 75, 10, 130, 14},
    {-1, CK::Label, u"(název připojení - panelu)", 212, 12, 120, 8},

    {SftpSubDlg::Server, CK::Edit, u"", 75, 30, 130, 14},
    {-1, CK::Label, u"Server", 10, 32, 60, 8},
    {-1, CK::Label, u"(url nebo IP adresa)", 212, 32, 120, 8},
    {-1, CK::Label, u"Port", 10, 52, 60, 8},
    {SftpSubDlg::Port, CK::Edit, u"", 75, 50, 40, 14},
    {-1, CK::Label, u"(standardní port pro SFTP protokol je 22)", 122, 52, 210, 8},
    {-1, CK::Label, u"Omezení rychlosti (kB/s):", 10, 72, 105, 8},
    {SftpSubDlg::RateLimit, CK::Edit, u"", 120, 70, 40, 14, CS::Number},
    {-1, CK::Label, u"0 = bez omezení", 167, 72, 165, 8},

    {-1, CK::GroupBox, u"Přihlašovací údaje", 5, 90, 332, 52},
    {-1, CK::Label, u"Jméno", 15, 106, 55, 8},
    {SftpSubDlg::Login, CK::Edit, u"", 75, 104, 130, 14},
    {-1, CK::Label, u"Heslo", 15, 124, 55, 8},
    {SftpSubDlg::Password, CK::Edit, u"", 75, 122, 130, 14, CS::Password},
    {SftpSubDlg::ForgetHostKey, CK::PushButton, u"Zapomenout klíč serveru", 215, 104, 115, 14},
    {SftpSubDlg::Unlock, CK::PushButton, u"Odemknout panel…", 215, 122, 115, 14},

    {-1, CK::GroupBox, u"Adresáře na serveru", 5, 147, 332, 117},
    {-1, CK::Label, u"Cesta (adresář) pro společnou grafiku", 15, 160, 200, 8},
    {SftpSubDlg::RemoteData, CK::Edit, u"", 15, 170, 200, 14},
    {-1, CK::Label, u"(standardní cesta je /DATA )", 222, 172, 110, 8},
    {-1, CK::Label, u"Cesta (adresář) k programovým skriptům", 15, 190, 200, 8},
    {SftpSubDlg::RemotePrograms, CK::Edit, u"", 15, 200, 200, 14},
    {-1, CK::Label, u"(standardní cesta je /PROGRAMS )", 222, 202, 110, 8},
    {-1, CK::Label,
     u"Cesty na serveru jsou tak jak je vidí SFTP přípojení (! záleží na velkých/malých "
     u"písmenech).\nCesta by měla začínat lomítkem / , lomítko na konci se nepíše.\nU cest "
     u"pro sftp se používají dopředná a nikoli zpětná lomítka.",
     15, 220, 315, 40, CS::Multiline},

    {-1, CK::GroupBox, u"Čekání na přepsání souboru", 5, 269, 332, 78},
    {-1, CK::Label, u"Opakovat po dobu [sekund]", 15, 283, 100, 8},
    {-1, CK::Label,
     u"Pokud se program pokouší na panel odeslat novou verzi animace a ta se zrovna přehrává "
     u"tak přenos selže. Po zde zadanou dobu se pak program opakovaně pokouší přepsat soubor "
     u"novější verzí (než vyhlásí chybu).",
     15, 299, 315, 26, CS::Multiline},
    {-1, CK::Label,
     u"Doporučuje se nastavit hodnotu tak o 10-15 sekund delší než je běžná délka animací.", 15,
     327, 315, 16, CS::Multiline},
    {SftpSubDlg::RenameWait, CK::Edit, u"", 120, 281, 40, 14},
};

// This factory is handed to MyCDialog for the template's controls; only the Tabs number yields a
// DlgCTabCtrl, any other a null pointer.
QWidget* makeTabControl(const ControlDesc& desc, QWidget* dialog)
{
    if (desc.number == SftpTabDlg::Tabs)
        return new DlgCTabCtrl(dialog);
    return nullptr;
}

} // namespace

// SftpSubDlg

const DialogDesc& SftpSubDlg::templateDesc()
{
    // The page has no title; its tab text names it.
    static const DialogDesc desc{154, u"", 342, 351, kDialogFont, 8, kPageControls};
    return desc;
}

// The page keeps references to its panel record and to the shared rename wait, so its bindings
// write straight into the configuration; the known-hosts path comes from a default SftpSettings.
SftpSubDlg::SftpSubDlg(SftpInfoTAG& panelRecord, quint32& renameWait, QWidget* parent)
    : MyCDialog(templateDesc(), parent), panel(panelRecord), m_renameWait(renameWait),
      m_knownHostsPath(SftpSettings().knownHostsPath)
{
    connect(control<QPushButton>(ForgetHostKey), &QPushButton::clicked, this,
            [this] { forgetHostKey(); });
    connect(control<QPushButton>(Unlock), &QPushButton::clicked, this, [this] { unlockPanel(); });
}

SftpSubDlg::~SftpSubDlg()
{
    // The job is released in the destructor's body, which runs before any member is destroyed.
    m_unlockJob.reset();
}

void SftpSubDlg::unlockPanel()
{
    // While a progress dialog exists, an unlock is running and another click does nothing.
    if (m_unlockProgress)
        return;
    // A server that is blank after trimming stops the unlock before anything is built.
    if (panel.SERVER.str().trimmed().isEmpty()) {
        prompt().tell(QStringLiteral("Panel nemá zadaný server."), kUnlockCaption,
                      PromptIcon::Warning);
        return;
    }
    SftpSettings settings;
    settings.knownHostsPath = m_knownHostsPath;
    // The task is kept in a member because the removal job, if one follows, is made from the same
    // task.
    m_unlockTask = unlockTask(panel, m_panelNumber);
    m_unlockProgress = std::make_unique<ProgressDlg>(this);
    m_unlockProgress->openProgress(kUnlockCaption);
    // A client factory set in m_clients is used; otherwise the libssh2 factory is.
    startUnlockJob(std::make_unique<PanelUnlockJob>(
        m_unlockTask, m_clients ? m_clients : Libssh2SftpClient::factory(), settings));
}

void SftpSubDlg::startUnlockJob(std::unique_ptr<PanelUnlockJob> job)
{
    m_unlockJob = std::move(job);
    connect(m_unlockJob.get(), &PanelUnlockJob::finished, this,
            [this](const Result<UnlockStep>& step) {
                // The job has said its last; it goes now (its thread is at its end).
                const std::unique_ptr<PanelUnlockJob> ended = std::move(m_unlockJob);
                unlockStepEnded(step);
            });
    // The progress dialog is bound to each job as it starts, the removal job included.
    m_unlockProgress->bind(*m_unlockJob);
    m_unlockJob->start();
}

void SftpSubDlg::unlockStepEnded(const Result<UnlockStep>& step)
{
    // A step that succeeded but has no outcome yet has found a lock and waits on the user; a
    // failed step, or one that carries its outcome, ends the unlock.
    if (step && !step.value().outcome) {
        // The lock was found: the person decides, then the removal runs off this thread.
        const bool remove =
            prompt().askStyled(step.value().finding.question, kUnlockCaption, PromptIcon::Warning,
                               kUnlockQuestionStyle) == Answer::Yes;
        // A No is passed on as remove false rather than ending here, so every unlock finishes
        // through the same reporting path below.
        startUnlockJob(std::make_unique<PanelUnlockJob>(m_unlockTask, step.value(), remove));
        return;
    }
    // A failed step becomes a failed outcome carrying its reason; otherwise the step's own outcome
    // is taken.
    const Result<UnlockOutcome> outcome = step ? Result<UnlockOutcome>(*step.value().outcome)
                                               : Result<UnlockOutcome>::failed(step.reason());
    const bool failed = !outcome;
    // Failures are shown under "Chyba" with the error icon, everything else under the unlock
    // caption as information.
    prompt().tell(unlockOutcomeText(m_unlockTask, outcome),
                  failed ? QStringLiteral("Chyba") : kUnlockCaption,
                  failed ? PromptIcon::Error : PromptIcon::Information);
    // Dropping the progress dialog is what lets unlockPanel start again.
    m_unlockProgress.reset();
}

void SftpSubDlg::forgetHostKey()
{
    const QString server = panel.SERVER.str().trimmed();
    const QString caption = QStringLiteral("Klíč serveru");
    if (server.isEmpty()) {
        prompt().tell(QStringLiteral("Panel nemá zadaný server."), caption, PromptIcon::Warning);
        return;
    }
    const QString question =
        QStringLiteral("Zapomenout uložený klíč serveru %1?\n\nPři příštím spojení se uloží "
                       "klíč, kterým se server prokáže. Udělejte to jen tehdy, když víte, že "
                       "klíč serveru byl změněn záměrně (nový panel nebo přeinstalovaný "
                       "server).")
            .arg(server);
    // No is the default, so any answer but Yes keeps the stored key.
    if (prompt().askStyled(question, caption, PromptIcon::Warning,
                           {QuestionButtons::YesNo, Answer::No}) != Answer::Yes)
        return;
    const Result<void> forgotten =
        clipvane::forgetHostKey(m_knownHostsPath, server, panel.PORT == 0 ? 22 : panel.PORT);
    if (!forgotten) {
        prompt().tell(QStringLiteral("Klíč serveru %1 se nepodařilo zapomenout (%2).")
                          .arg(server, forgotten.reason()),
                      QStringLiteral("Chyba"), PromptIcon::Error);
        return;
    }
    prompt().tell(QStringLiteral("Klíč serveru %1 byl zapomenut. Při příštím odeslání se uloží "
                                 "nový klíč.")
                      .arg(server),
                  caption, PromptIcon::Information);
}

void SftpSubDlg::onInitDialog()
{
    enterMovesFocus = 1;
    // Every page is created when the dialog opens, so every unset port becomes 22 then
    // and is saved so.
    if (panel.PORT == 0)
        panel.PORT = 22;
    bindText(Name, panel.NAME);
    bindText(Server, panel.SERVER);
    // A port outside TCP's range is refused at the edit.
    bindIntInRange(Port, panel.PORT, 1, 65535);
    // bindings.last() is the port binding just added; the empty-zero option is set on it alone.
    bindings.last().options |= BIND_OPT_EMPTY_ZERO;
    bindText(Login, panel.LOGIN);
    bindText(Password, panel.PASSWD);
    bindText(RemoteData, panel.RDATA);
    bindText(RemotePrograms, panel.RPROG);
    // kB/s for the panel's uploads together; an empty edit is 0, no limit.
    bindIntInRange(RateLimit, panel.RATE, 0, 1000000);
    // Every page binds this same reference, the configuration's single RWAIT.
    bindInt(RenameWait, m_renameWait);
    loadControls();
}

// Called on a change to any bound control, the argument unused, so the enabled state always
// follows the current name.
void SftpSubDlg::onBoundChange(int)
{
    // A panel without a name is not served; its connection cannot be edited either.
    enableRange(Server, RenameWait, !panel.NAME.isEmpty());
}

void SftpSubDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape belongs to the dialog that holds the page: it closes the settings.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // An ignored key event goes on to the parent widget, so the tab dialog receives Escape.
        event->ignore();
        return;
    }
    MyCDialog::keyPressEvent(event);
}

// SftpTabDlg

const DialogDesc& SftpTabDlg::templateDesc()
{
    static const DialogDesc desc{
        153, u"Nastavení pro SFTP přenos dat", 347, 389, kDialogFont, 8, kTabControls};
    return desc;
}

SftpTabDlg::SftpTabDlg(ConfigTAG& config, QWidget* parent)
    : MyCDialog(templateDesc(), parent, makeTabControl), m_config(config)
{
    keepOnScreen(this);
    // m_tabs is the DlgCTabCtrl that makeTabControl created for Tabs.
    m_tabs = control<DlgCTabCtrl>(Tabs);
    m_tabs->highlightSelected = 1;
}

SftpSubDlg* SftpTabDlg::page(int index) const
{
    // An index outside the pages gives a null pointer.
    return index >= 0 && index < m_pages.size() ? m_pages.at(index).data() : nullptr;
}

void SftpTabDlg::onInitDialog()
{
    // There is one page per panel; the tab text and the panel number count from 1, the SFTP array
    // from 0.
    for (int panel = 0; panel < kPanelCount; ++panel) {
        auto* page = new SftpSubDlg(m_config.SFTP[size_t(panel)], m_config.RWAIT, m_tabs);
        // Each page reports through the tab dialog's prompt.
        page->setPrompt(&prompt());
        page->setPanelNumber(panel + 1);
        m_pages.append(page);
        m_tabs->addPage(QStringLiteral("Panel %1").arg(panel + 1), page);
    }
    // Fitting follows the adding of every page, because the size hint is read from the filled
    // control.
    fitPages();
}

void SftpTabDlg::fitPages()
{
    // The pages keep their own size; when the tab bar and frame take more room than the
    // template leaves them, the tab control (and with it the dialog) grows so that every
    // page is fully visible.
    const QSize needed = m_tabs->minimumSizeHint();
    // For example, a hint of 360 by 400 against a control of 345 by 367 gives dx 15 and dy 33; a
    // control already large enough gives 0 for that side.
    const int dx = std::max(needed.width() - m_tabs->width(), 0);
    const int dy = std::max(needed.height() - m_tabs->height(), 0);
    if (dx == 0 && dy == 0)
        return;
    m_tabs->resize(m_tabs->size() + QSize(dx, dy));
    // The dialog is fixed at its grown size, so it cannot be resized afterwards.
    setFixedSize(size() + QSize(dx, dy));
    // OK (number 1) moves down by the whole dy and right by half of dx, keeping its place relative
    // to the widened centre.
    if (QWidget* ok = control(1))
        ok->move(ok->x() + dx / 2, ok->y() + dy);
}

} // namespace clipvane
