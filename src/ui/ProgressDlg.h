#pragma once
// ProgressDlg: the small progress window of the two long operations that run on the
// user-interface thread (the library update and the transfer to the panels). The object
// lives for the operation's scope and implements the ProgressSink seam; its window exists
// from openProgress to closeProgress. The window is modeless, stays above other windows,
// has no close box and cannot be closed by the user: only the operation ends it.
//
// The operation blocks the event loop, so the window paints itself: openProgress returns
// only once the window has been painted on the screen (or a bounded wait has passed), and
// the updates process pending events at most once per kRepaintIntervalMs, never on every
// call; in between the window does not paint at all. A pass holds the rest of the
// application off: timers and socket notifiers wait for the operation to end, user input
// aimed at any other window is dropped (a click given to a blocked window must not run
// its command once the operation is over), and close requests for other windows are
// refused, so that no window can go away under the running operation. Input still pending
// when the window closes is dropped too. Posted events (queued calls, repaints of other
// windows) are still delivered by a pass.

#include "platform/ProgressSink.h"

#include <QPointer>
#include <QString>

#include <functional>

class QWidget;
class QDialog;

namespace clipvane {

class ProgressDlg final : public ProgressSink {
public:
    // Numbers of the window's controls.
    enum Control {
        Line1 = 30002,
        Line2 = 30003,
        Bar = 30004,
        CancelToggle = 30005,
        Line2Right = 30006,
    };
    // The bar's range is 16 bits wide.
    static constexpr int kMaximumRange = 65535;
    // The least time between two passes over the pending events while an operation runs.
    static constexpr int kRepaintIntervalMs = 50;
    // The longest time openProgress waits for the window to be painted on the screen.
    static constexpr int kShowTimeoutMs = 2000;

    // Milliseconds of a monotonic clock; only differences are used.
    using MonotonicClock = std::function<qint64()>;

    // `owner` (may be null) owns the window; the window is destroyed with it.
    explicit ProgressDlg(QWidget* owner = nullptr);
    ~ProgressDlg() override;
    ProgressDlg(const ProgressDlg&) = delete;
    ProgressDlg& operator=(const ProgressDlg&) = delete;

    // Items processed so far, for an operation that counts with the window.
    int done = 0;

    // Creates and shows the window with `title` as its caption, the bar at 0 of 0..1.
    // A window still open from before is destroyed first.
    void openProgress(const QString& title);
    // Destroys the window when it still exists.
    void closeProgress();

    void open(const QString& title) override { openProgress(title); }
    void setLine1(const QString& text) override;
    void setLine2(const QString& text) override;
    // 0..maximum, limited to 0..kMaximumRange; the position is kept within the range.
    void setRange(int maximum) override;
    // Positions outside the range stop at its nearer end.
    void setPos(int position) override;
    void hideCancel() override;
    void close() override { closeProgress(); }
    void idle() override { keepPainted(); }

    // The window while it exists, else null; `control` finds one of its controls.
    QDialog* window() const;
    QWidget* control(int number) const;

    // The clock that spaces the repaints; the steady clock unless replaced (by tests).
    void setClock(MonotonicClock clock);

private:
    // One pass over the pending events when kRepaintIntervalMs have passed since the last.
    void keepPainted();
    // Processes the pending events with the rest of the application held off.
    void processGuarded();
    void waitUntilPainted();

    QPointer<QWidget> m_owner;
    QPointer<QDialog> m_window;
    int m_maximum = 1; // the bar's range as set, 0..kMaximumRange
    MonotonicClock m_clock;
    qint64 m_lastPass = 0;
    // True from openProgress to closeProgress: input given meanwhile is still to be dropped.
    bool m_dropInput = false;
};

} // namespace clipvane
