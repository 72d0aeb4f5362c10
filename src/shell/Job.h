#pragma once

#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>

// A long action (bulk send, transfer, compress, backup) that runs off the user-interface thread.
// Jobs never touch widgets or show dialogs: they report progress through the context, check for
// cancellation between items, and end with a result the page shows.

// Where a job reports to; thread-safe.
class JobContext
{
public:
    virtual ~JobContext() = default;
    // done of total items (or bytes); total 0 = unknown. The line names the current item.
    virtual void progress(qint64 done, qint64 total, const QString &line) = 0;
    // The user pressed "中止": stop before the next item.
    virtual bool cancelled() const = 0;
};

struct JobResult
{
    enum class Status { Done, Failed, Cancelled, Busy };

    Status status = Status::Done;
    QString message; // Japanese, for the user; may be empty on success

    bool ok() const { return status == Status::Done; }
    bool wasCancelled() const { return status == Status::Cancelled; }
    static JobResult done(const QString &message = {}) { return {Status::Done, message}; }
    static JobResult failed(const QString &message) { return {Status::Failed, message}; }
    static JobResult cancelled(const QString &message = {}) { return {Status::Cancelled, message}; }
};

class Job
{
public:
    virtual ~Job() = default;
    // Runs on a worker thread (or on the calling thread in tests). Anything the page reads after the
    // run is kept in the job's own members.
    virtual JobResult run(JobContext &context) = 0;
    // False for work that cannot stop part-way and leave things as they were: the progress window then
    // offers no "中止" and stays until the work ends.
    virtual bool cancellable() const { return true; }
};

// A job made of one function, for small actions.
class FunctionJob final : public Job
{
public:
    explicit FunctionJob(std::function<JobResult(JobContext &)> body) : m_body(std::move(body)) {}
    JobResult run(JobContext &context) override { return m_body(context); }
    bool cancellable() const override { return m_cancellable; }
    void setCancellable(bool cancellable) { m_cancellable = cancellable; }

private:
    std::function<JobResult(JobContext &)> m_body;
    bool m_cancellable = true;
};

// A context that keeps the latest progress and a cancel flag; shared by the runner's worker and the
// synchronous runs of tests.
class ProgressState final : public JobContext
{
public:
    struct Snapshot
    {
        qint64 done = 0;
        qint64 total = 0;
        QString line;
        int reports = 0;
    };

    void progress(qint64 done, qint64 total, const QString &line) override;
    bool cancelled() const override { return m_cancel.load(); }

    void cancel() { m_cancel.store(true); }
    // Cancel once the job has reported this many times (tests: "中止" after two messages).
    void cancelAfterReports(int reports) { m_cancelAfter = reports; }
    Snapshot snapshot() const;

private:
    mutable QMutex m_mutex;
    Snapshot m_state;
    std::atomic<bool> m_cancel{false};
    int m_cancelAfter = -1;
};

// Runs a job on the calling thread: what tests use to drive a job without a window.
JobResult runJobHere(Job &job, ProgressState *state = nullptr);
