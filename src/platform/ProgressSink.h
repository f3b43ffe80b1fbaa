#pragma once
// ProgressSink: the seam through which a long operation (the library update, the
// transfer) reports what it is doing. The desktop shows the progress window, the
// command-line companion writes lines on stderr, tests record the calls.

#include <QString>

namespace clipvane {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // Shows the window with its title; the bar's range is 0..1 at position 0.
    virtual void open(const QString& title) = 0;
    virtual void setLine1(const QString& text) = 0;
    virtual void setLine2(const QString& text) = 0;
    virtual void setRange(int maximum) = 0;
    virtual void setPos(int position) = 0;
    virtual void hideCancel() = 0;
    virtual void close() = 0;
    // Called while the operation waits for work that runs elsewhere (worker threads), at
    // least every few tens of milliseconds: a window keeps itself painted meanwhile.
    virtual void idle() {}
};

} // namespace clipvane
