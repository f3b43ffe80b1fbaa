#include "ui/ProgressDlg.h"

#include "ui/DialogTemplate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>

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
        // A toggle, not a command: Enter does not press it and nothing reads it.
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

// While the progress window pumps events, refuses close requests to every other
// window: the operation that owns the progress window runs inside one of them.
class CloseGuard final : public QObject {
public:
    explicit CloseGuard(QDialog* progressWindow) : m_progressWindow(progressWindow)
    {
        qApp->installEventFilter(this);
    }
    ~CloseGuard() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Close)
            return false;
        if (m_progressWindow &&
            (watched == m_progressWindow ||
             watched == static_cast<QObject*>(m_progressWindow->windowHandle())))
            return false;
        event->ignore();
        return true;
    }

private:
    QPointer<QDialog> m_progressWindow;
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
    keepPainted();
}

void ProgressDlg::closeProgress()
{
    delete m_window.data();
    m_window.clear();
}

void ProgressDlg::setLine1(const QString& text)
{
    if (!m_window)
        return;
    asWindow(m_window)->line1->setText(text);
    keepPainted();
}

void ProgressDlg::setLine2(const QString& text)
{
    if (!m_window)
        return;
    asWindow(m_window)->line2->setText(text);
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
    asWindow(m_window)->cancel->hide();
    keepPainted();
}

QDialog* ProgressDlg::window() const
{
    return m_window.data();
}

QWidget* ProgressDlg::control(int number) const
{
    return m_window ? asWindow(m_window)->control(number) : nullptr;
}

void ProgressDlg::keepPainted()
{
    if (!m_window || !m_window->isVisible())
        return;
    // User input stays queued until the operation returns to the event loop, as it would
    // if nothing were processed; paint and expose events are handled now.
    const CloseGuard guard(m_window);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace clipvane
