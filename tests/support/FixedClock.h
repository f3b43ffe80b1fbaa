#pragma once
// A Clock for tests that always tells the same time.

#include "platform/Clock.h"

namespace clipvane::test {

class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime local) : m_local(std::move(local)) {}
    QDateTime nowLocal() const override { return m_local; }
    QDateTime nowUtc() const override { return m_local.toUTC(); }
    void set(const QDateTime& local) { m_local = local; }

private:
    QDateTime m_local;
};

} // namespace clipvane::test
