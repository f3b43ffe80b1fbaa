#include "library/UpdateJob.h"

namespace clipvane {

UpdateJob::UpdateJob(LibraryUpdateContext context, QObject* parent)
    : Job(parent), m_context(std::move(context))
{
    if (m_context.shell)
        setShell(m_context.shell);
}

UpdateJob::~UpdateJob()
{
    // The pass must be over before the members it uses go.
    endWork();
}

void UpdateJob::run()
{
    LibraryUpdateContext context = m_context;
    context.progress = &progress();
    context.shell = &shell();
    m_summary = updateLibrary(context);
}

} // namespace clipvane
