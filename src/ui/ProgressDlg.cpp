#include "ui/ProgressDlg.h"

#include "ui/DialogTemplate.h"
#include "ui/ElidedText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <chrono>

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
        : QDialog(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowStaysOnTopHint),
          controls(this, kProgressDesc)
    {
        setModal(false);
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
    // Set by the first paint: the window has been drawn on the screen.
    bool painted = false;

    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
    void paintEvent(QPaintEvent* event) override
    {
        painted = true;
        QDialog::paintEvent(event);
    }
};

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Installed on the application while the progress window processes events in the middle
// of an operation. The operation runs inside a command of another window, which the user
// sees as blocked: input given to any window but the progress window is dropped, so that
// it neither runs now (re-entering the application mid-operation) nor later (a second
// click on a button would run its command again), and close requests for other windows
// are refused. The progress window itself keeps its input (its toggle) and its close
// handling, and so does a modal dialog that opens while the events are processed (it runs
// its own loop and waits for the user).
class OperationGuard final : public QObject {
public:
    explicit OperationGuard(QDialog* progressWindow)
        : m_progressWindow(progressWindow), m_modalBefore(QApplication::activeModalWidget())
    {
        qApp->installEventFilter(this);
    }
    ~OperationGuard() override { qApp->removeEventFilter(this); }
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (isUserInput(event->type()))
            return !inProgressWindow(watched);
        if (event->type() == QEvent::Close && !inProgressWindow(watched)) {
            event->ignore();
            return true;
        }
        return false;
    }

private:
    // Widgets of the progress window (or of a modal dialog opened meanwhile) and their
    // window-system windows; anything else (another window, an application-wide
    // shortcut's action) is outside.
    bool inProgressWindow(QObject* watched) const
    {
        const QWidget* modal = QApplication::activeModalWidget();
        if (modal == m_modalBefore)
            modal = nullptr;
        for (const QWidget* allowed :
             {static_cast<const QWidget*>(m_progressWindow.data()), modal}) {
            if (!allowed)
                continue;
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == allowed)
                return true;
            if (watched == static_cast<QObject*>(allowed->windowHandle()))
                return true;
        }
        return false;
    }

    QPointer<QDialog> m_progressWindow;
    QPointer<QWidget> m_modalBefore;
};

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

ProgressWindow* asWindow(QDialog* dialog)
{
    return static_cast<ProgressWindow*>(dialog);
}

} // namespace

ProgressDlg::ProgressDlg(QWidget* owner) : m_owner(owner), m_clock(steadyMilliseconds) {}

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
    m_dropInput = true;
    window->show();
    waitUntilPainted();
    m_lastPass = m_clock();
}

void ProgressDlg::closeProgress()
{
    delete m_window.data();
    m_window.clear();
    if (!m_dropInput)
        return;
    m_dropInput = false;
    // Input given during the operation and not delivered yet is dropped now; the event
    // loop would otherwise hand it to the window it was aimed at once the command returns.
    processGuarded();
}

void ProgressDlg::setLine1(const QString& text)
{
    if (!m_window)
        return;
    // A panel's or a file's name may be longer than the line: it ends with "…" then.
    showElided(asWindow(m_window)->line1, text);
    keepPainted();
}

void ProgressDlg::setLine2(const QString& text)
{
    if (!m_window)
        return;
    showElided(asWindow(m_window)->line2, text);
    keepPainted();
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
    keepPainted();
}

void ProgressDlg::setPos(int position)
{
    if (!m_window)
        return;
    QProgressBar* bar = asWindow(m_window)->bar;
    bar->setValue(std::clamp(position, 0, m_maximum));
    keepPainted();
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
    keepPainted();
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

void ProgressDlg::setClock(MonotonicClock clock)
{
    m_clock = clock ? std::move(clock) : MonotonicClock(steadyMilliseconds);
}

void ProgressDlg::keepPainted()
{
    if (!m_window || !m_window->isVisible())
        return;
    // Each pass costs a round trip to the window server and paints the window; the
    // operation calls in several times per item, far more often than anyone can read.
    const qint64 now = m_clock();
    if (now - m_lastPass < kRepaintIntervalMs)
        return;
    m_lastPass = now;
    processGuarded();
}

void ProgressDlg::processGuarded()
{
    const OperationGuard guard(m_window);
    // Between two passes the window does not paint: a progress bar repaints itself
    // synchronously on every change of its value, a round trip to the window server per
    // item. A pass paints the whole window as it stands.
    if (m_window)
        m_window->setUpdatesEnabled(true);
    // Timers and socket notifiers would run the application's own code in the middle of
    // the operation; they wait until the operation returns to the event loop.
    QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers |
                                    QEventLoop::ExcludeSocketNotifiers);
    if (m_window)
        m_window->setUpdatesEnabled(false);
}

void ProgressDlg::waitUntilPainted()
{
    // The window server shows a new window only after a round trip; an operation that
    // starts at once would leave it blank until its end. Nothing wakes the loop when
    // the server never exposes the window (it may keep it unmapped), so this polls, for
    // a bounded time.
    constexpr unsigned long kPollMs = 2;
    const QDeadlineTimer deadline(kShowTimeoutMs);
    for (;;) {
        processGuarded();
        if (!m_window || asWindow(m_window)->painted || deadline.hasExpired())
            return;
        QThread::msleep(kPollMs);
    }
}

} // namespace clipvane
