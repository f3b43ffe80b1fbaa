#pragma once
// UpdateJob: the library update pass as a job. The pass reports through the job's
// signals, moves files to the trash through the owner's shell, and stops at its next
// file once the job is stopped; the summary is read once the job has finished.

#include "library/LibraryUpdate.h"
#include "platform/Job.h"

namespace clipvane {

// What the user is told after stopping the pass.
inline const QString kUpdateStoppedText =
    QStringLiteral("Aktualizace zastavena: změřené soubory zůstaly v mezipaměti, nic nebylo "
                   "přesunuto do koše");

class UpdateJob final : public Job {
    Q_OBJECT
public:
    // `context`'s progress and shell are the job's own; its shell is the one given with
    // setShell().
    explicit UpdateJob(LibraryUpdateContext context, QObject* parent = nullptr);
    ~UpdateJob() override;

    // The pass's summary, once finished() has come.
    [[nodiscard]] const LibraryUpdateSummary& summary() const { return m_summary; }

protected:
    void run() override;

private:
    LibraryUpdateContext m_context;
    LibraryUpdateSummary m_summary;
};

} // namespace clipvane
