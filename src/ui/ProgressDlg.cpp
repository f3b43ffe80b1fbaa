#include "ui/ProgressDlg.h"

#include "platform/Job.h"
#include "ui/DialogTemplate.h"
#include "ui/ElidedText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace clipvane {
namespace {

constexpr ControlDesc kProgressControls[] = {
    {ProgressDlg::Line1, ControlKind::Label, u"", 5, 5, 175, 8},
    {ProgressDlg::Line2, ControlKind::Label, u"", 5, 15, 120, 8},
    {ProgressDlg::Bar, ControlKind::ProgressBar, u"", 5, 30, 175, 10},
    {ProgressDlg::CancelToggle, ControlKind::ToggleButton, u"Zrušit", 67, 45, 50, 15},
    {ProgressDlg::Line2Right, ControlKind::Label, u"", 130, 15, 50, 8,
     ControlStyle::NoPrefix | ControlStyle::EndEllipsis},
};

constexpr DialogDesc kProgressDesc{30001, u"Dialog",        186, 61, u"MS Shell Dlg",
                                   8,     kProgressControls};

// The window itself: a plain dialog that refuses to be closed or hidden by the user
// (Escape, the window manager's close). Only its owner object destroys it.
class ProgressWindow final : public QDialog {
public:
    explicit ProgressWindow(QWidget* owner)
        : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
          controls(this, kProgressDesc)
    {
        // The rest of the application waits for the operation: the owner's window (and
        // the windows under it) take no input while this one is shown.
        setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
        line1 = controls.control<QLabel>(ProgressDlg::Line1);
        line2 = controls.control<QLabel>(ProgressDlg::Line2);
        bar = controls.control<QProgressBar>(ProgressDlg::Bar);
        bar->setRange(0, 1);
        bar->setValue(0);
        // A toggle, not a command: Enter does not press it; an operation that can stop
        // reads its state between items.
        cancel = controls.control<QPushButton>(ProgressDlg::CancelToggle);
        cancel->setAutoDefault(false);
        cancel->setDefault(false);
    }

    QWidget* control(int number) const { return controls.control(number); }

    DialogTemplate controls;
    QLabel* line1 = nullptr;
    QLabel* line2 = nullptr;
    QProgressBar* bar = nullptr;
    QPushButton* cancel = nullptr;

    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

ProgressWindow* asWindow(QDialog* dialog)
{
    return static_cast<ProgressWindow*>(dialog);
}

} // namespace

ProgressDlg::ProgressDlg(QWidget* owner) : m_owner(owner) {}

ProgressDlg::~ProgressDlg()
{
    closeProgress();
}

void ProgressDlg::openProgress(const QString& title)
{
    closeProgress();
    m_maximum = 1;
    auto* window = new ProgressWindow(m_owner);
    window->setWindowTitle(title);

    const QScreen* screen = m_owner ? m_owner->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(),
                                                screen->availableGeometry()));
    }
    m_window = window;
    window->show();
}

void ProgressDlg::closeProgress()
{
    delete m_window.data();
    m_window.clear();
}

void ProgressDlg::clearProgress()
{
    if (!m_window)
        return;
    ProgressWindow* window = asWindow(m_window);
    window->line1->clear();
    window->line2->clear();
    window->line1->setToolTip(QString());
    window->line2->setToolTip(QString());
    m_maximum = 1;
    window->bar->setRange(0, 1);
    window->bar->setValue(0);
}

void ProgressDlg::open(Job& job, const QString& title)
{
    openProgress(title);
    bind(job);
}

void ProgressDlg::bind(Job& job)
{
    if (!m_window)
        return;
    QDialog* context = m_window; // the connections end with the window
    QObject::connect(&job, &Job::opened, context, [this](const QString& caption) {
        if (m_window)
            m_window->setWindowTitle(caption);
        clearProgress();
    });
    QObject::connect(&job, &Job::line1Changed, context,
                     [this](const QString& text) { setLine1(text); });
    QObject::connect(&job, &Job::line2Changed, context,
                     [this](const QString& text) { setLine2(text); });
    QObject::connect(&job, &Job::rangeChanged, context, [this](int maximum) { setRange(maximum); });
    QObject::connect(&job, &Job::positionChanged, context,
                     [this](int position) { setPos(position); });
    QObject::connect(&job, &Job::cancelHidden, context, [this] { hideCancel(); });
    // Between the job's passes the window stays, emptied: the application keeps waiting.
    QObject::connect(&job, &Job::closed, context, [this] { clearProgress(); });
    QPushButton* cancel = asWindow(m_window)->cancel;
    QObject::connect(cancel, &QPushButton::toggled, &job, [job = &job](bool pressed) {
        if (pressed)
            job->stop();
    });
    // A toggle pressed before this job came stops it too.
    if (!cancel->isHidden() && cancel->isChecked())
        job.stop();
}

void ProgressDlg::setLine1(const QString& text)
{
    if (!m_window)
        return;
    // A panel's or a file's name may be longer than the line: it ends with "…" then.
    showElided(asWindow(m_window)->line1, text);
}

void ProgressDlg::setLine2(const QString& text)
{
    if (!m_window)
        return;
    showElided(asWindow(m_window)->line2, text);
}

void ProgressDlg::setRange(int maximum)
{
    if (!m_window)
        return;
    QProgressBar* bar = asWindow(m_window)->bar;
    m_maximum = std::clamp(maximum, 0, kMaximumRange);
    const int position = std::clamp(bar->value(), 0, m_maximum);
    // An empty range 0..0 shows an empty bar, not the busy animation of a Qt bar.
    bar->setRange(0, std::max(m_maximum, 1));
    bar->setValue(position);
}

void ProgressDlg::setPos(int position)
{
    if (!m_window)
        return;
    QProgressBar* bar = asWindow(m_window)->bar;
    bar->setValue(std::clamp(position, 0, m_maximum));
}

void ProgressDlg::hideCancel()
{
    if (!m_window)
        return;
    ProgressWindow* window = asWindow(m_window);
    window->cancel->hide();
    // The strip that held the toggle goes with it: the window ends the same margin below
    // the bar as the toggle's top was.
    window->setFixedHeight(window->cancel->geometry().top());
}

bool ProgressDlg::cancelRequested()
{
    if (!m_window)
        return false;
    const QPushButton* cancel = asWindow(m_window)->cancel;
    return !cancel->isHidden() && cancel->isChecked();
}

QDialog* ProgressDlg::window() const
{
    return m_window.data();
}

QWidget* ProgressDlg::control(int number) const
{
    return m_window ? asWindow(m_window)->control(number) : nullptr;
}

} // namespace clipvane
