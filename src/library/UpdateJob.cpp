#include "library/UpdateJob.h"

namespace clipvane {

UpdateJob::UpdateJob(LibraryUpdateContext context, QObject* parent)
    : Job(parent), m_context(std::move(context))
{
    qRegisterMetaType<Result<LibraryUpdateSummary>>();
}

UpdateJob::~UpdateJob()
{
    // The pass must be over before the members it uses go.
    endWork();
}

void UpdateJob::work()
{
    LibraryUpdateContext context = m_context;
    context.progress = &progress();
    Q_EMIT finished(updateLibrary(context));
}

} // namespace clipvane
