#include "ui/ProgressDlg.h"

#include "ui/DialogUnits.h"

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

// Size of the window's client area, in dialog units.
constexpr int kWidthUnits = 186;
constexpr int kHeightUnits = 61;

// The window itself: a plain dialog that refuses to be closed or hidden by the user
// (Escape, the window manager's close). Only its owner object destroys it.
class ProgressWindow final : public QDialog {
public:
    explicit ProgressWindow(QWidget* owner)
        : QDialog(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowStaysOnTopHint)
    {
        setModal(false);
        setWindowTitle(QStringLiteral("Dialog"));
        const DialogUnits units(font());
        setFixedSize(units.toPixels(QSize(kWidthUnits, kHeightUnits)));

        line1 = makeLabel(ProgressDlg::Line1, units.toPixels(QRect(5, 5, 175, 8)));
        line2 = makeLabel(ProgressDlg::Line2, units.toPixels(QRect(5, 15, 120, 8)));

        bar = new QProgressBar(this);
        bar->setObjectName(QStringLiteral("30004"));
        bar->setGeometry(units.toPixels(QRect(5, 30, 175, 10)));
        bar->setTextVisible(false);
        bar->setRange(0, 1);
        bar->setValue(0);

        cancel = new QPushButton(QStringLiteral("Zrušit"), this);
        cancel->setObjectName(QStringLiteral("30005"));
        cancel->setGeometry(units.toPixels(QRect(67, 45, 50, 15)));
        // A toggle, not a command: Enter does not press it and nothing reads it.
        cancel->setCheckable(true);
        cancel->setAutoDefault(false);
        cancel->setDefault(false);

        // The right part of line 2; nothing writes to it.
        line2Right = makeLabel(ProgressDlg::Line2Right, units.toPixels(QRect(130, 15, 50, 8)));
    }

    QWidget* control(int number) const
    {
        switch (number) {
        case ProgressDlg::Line1:
            return line1;
        case ProgressDlg::Line2:
            return line2;
        case ProgressDlg::Bar:
            return bar;
        case ProgressDlg::CancelToggle:
            return cancel;
        case ProgressDlg::Line2Right:
            return line2Right;
        default:
            return nullptr;
        }
    }

    QLabel* line1 = nullptr;
    QLabel* line2 = nullptr;
    QProgressBar* bar = nullptr;
    QPushButton* cancel = nullptr;
    QLabel* line2Right = nullptr;

    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }

private:
    QLabel* makeLabel(int number, const QRect& geometry)
    {
        auto* label = new QLabel(this);
        label->setObjectName(QString::number(number));
        // File names are shown as they are: no markup, no mnemonic.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);
        label->setGeometry(geometry);
        return label;
    }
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
