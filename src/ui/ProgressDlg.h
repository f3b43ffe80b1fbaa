#pragma once
// ProgressDlg: the small progress window of the long operations (the library update and
// the transfer to the panels). The operation runs as a job off the window's thread;
// open(job, title) shows the window bound to the job's signals and returns at once: the
// owner goes on with its own event loop and closes the window when the job's finished
// signal comes. The window is modal to its owner's window (the rest of the application
// waits by modality, not by dropping input), has no close box and cannot be closed by the
// user. Its "Zrušit" toggle stops the job.
//
// The object also implements the ProgressSink seam directly, for code that reports on
// the window's own thread.

#include "platform/ProgressSink.h"

#include <QPointer>
#include <QString>

class QWidget;
class QDialog;

namespace clipvane {

class Job;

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
    static constexpr int kMaximumRange = kProgressMaximumRange;
    // `owner` (may be null) owns the window; the window is destroyed with it.
    explicit ProgressDlg(QWidget* owner = nullptr);
    ~ProgressDlg() override;
    ProgressDlg(const ProgressDlg&) = delete;
    ProgressDlg& operator=(const ProgressDlg&) = delete;

    // Opens the window with `title`, modal to the owner's window, bound to `job`: it shows
    // what the job reports and stops the job when "Zrušit" is pressed. Returns at once;
    // the job is started by the caller. The window stays, emptied, between the job's
    // close() and the next job bound to it, until closeProgress().
    void open(Job& job, const QString& title);
    // Binds the open window to a further job (the next pass of a send).
    void bind(Job& job);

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
    // The "Zrušit" toggle is pressed (a hidden one never is).
    bool cancelRequested() override;

    // The window while it exists, else null; `control` finds one of its controls.
    QDialog* window() const;
    QWidget* control(int number) const;

private:
    // A job's window keeps its place between the job's passes: the bar goes back to 0 of
    // 0..1 and the lines are emptied.
    void clearProgress();

    QPointer<QWidget> m_owner;
    QPointer<QDialog> m_window;
    int m_maximum = 1; // the bar's range as set, 0..kMaximumRange
};

} // namespace clipvane
