#pragma once
// ProgressSink: the seam through which a long operation (the library update, the
// transfer) reports what it is doing, and learns whether the user asked it to stop. The
// desktop shows the progress window, the command-line companion writes lines on stderr,
// tests record the calls.

#include <QString>

namespace clipvane {

// The bar's range is 16 bits wide: an operation with more items scales its positions.
inline constexpr int kProgressMaximumRange = 65535;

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

    // True once the user asked the operation to stop ("Zrušit", Ctrl+C). An operation
    // that can stop asks between its items; one that cannot never asks.
    virtual bool cancelRequested() { return false; }
};

} // namespace clipvane
