#pragma once
// UpdateJob: the library update pass as a job. The pass reports through the job's
// signals, moves the records of gone files to the trash itself (the trash is file work of
// the worker's own), stops at its next file once the job is stopped, and ends with
// finished(summary).

#include "library/LibraryUpdate.h"
#include "platform/Job.h"
#include "platform/Result.h"

namespace clipvane {

// What the user is told after stopping the pass.
inline const QString kUpdateStoppedText =
    QStringLiteral("Aktualizace zastavena: změřené soubory zůstaly v mezipaměti, nic nebylo "
                   "přesunuto do koše");

class UpdateJob final : public Job {
    Q_OBJECT
public:
    // `context`'s progress is the job's own; its shell must be safe to call off the
    // owner's thread (SystemShell's trash is).
    explicit UpdateJob(LibraryUpdateContext context, QObject* parent = nullptr);
    ~UpdateJob() override;

Q_SIGNALS:
    void finished(const clipvane::Result<clipvane::LibraryUpdateSummary>& summary);

protected:
    void work() override;

private:
    LibraryUpdateContext m_context;
};

} // namespace clipvane

Q_DECLARE_METATYPE(clipvane::Result<clipvane::LibraryUpdateSummary>)
