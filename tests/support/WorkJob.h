#pragma once
// A job whose work a test gives as a function returning a number; the test reaches the
// job's progress and gets the number with finished().

#include "platform/Job.h"
#include "platform/Result.h"

#include <functional>

namespace clipvane::test {

class WorkJob final : public Job {
    Q_OBJECT
public:
    std::function<int(WorkJob&)> body;
    ~WorkJob() override { endWork(); }
    using Job::progress;

Q_SIGNALS:
    void finished(const clipvane::Result<int>& result);

protected:
    void work() override;
};

inline void WorkJob::work()
{
    Q_EMIT finished(body(*this));
}

} // namespace clipvane::test
