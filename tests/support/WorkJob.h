#pragma once
// A job whose work a test gives as a function; the test reaches the job's seams.

#include "platform/Job.h"

#include <functional>

namespace clipvane::test {

class WorkJob final : public Job {
public:
    std::function<void(WorkJob&)> work;
    ~WorkJob() override { endWork(); }
    using Job::progress;
    using Job::prompt;
    using Job::shell;

protected:
    void run() override { work(*this); }
};

} // namespace clipvane::test
