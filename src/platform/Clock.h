#pragma once
// Clock: the seam for the current time, so that the script's date line and the age of
// highlighted programs can be tested with a fixed time.

#include <QDateTime>

namespace clipvane {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime nowLocal() const = 0;
    virtual QDateTime nowUtc() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime nowLocal() const override { return QDateTime::currentDateTime(); }
    QDateTime nowUtc() const override { return QDateTime::currentDateTimeUtc(); }
};

} // namespace clipvane
