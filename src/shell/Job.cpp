/*
 * Keeps job progress behind a mutex and runs a job on the calling thread.
 */
#include "Job.h"

void ProgressState::progress(qint64 done, qint64 total, const QString &line)
{
    QMutexLocker lock(&m_mutex);
    m_state.done = done;
    m_state.total = total;
    m_state.line = line;
    ++m_state.reports;
    // When the report count reaches the limit, the cancel flag is set; the default limit of -1
    // never cancels.
    if (m_cancelAfter >= 0 && m_state.reports >= m_cancelAfter)
        m_cancel.store(true);
}

ProgressState::Snapshot ProgressState::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

JobResult runJobHere(Job &job, ProgressState *state)
{
    ProgressState own;
    // Without a state from the caller, a local one is used and discarded when the run ends.
    return job.run(state ? *state : own);
}
