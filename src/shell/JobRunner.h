#pragma once

#include "Job.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class QProgressDialog;

// The one runner of long actions: starts a job on a worker thread behind a modal progress dialog
// with "中止", keeps the window painted, and hands the result back on the user-interface thread.
// Only one action runs at a time.
class JobRunner : public QObject
{
    Q_OBJECT
public:
    explicit JobRunner(QWidget *owner = nullptr, QObject *parent = nullptr);
    ~JobRunner() override;

    void setOwner(QWidget *owner) { m_owner = owner; }
    // Tests: run every job on the calling thread, without a dialog.
    void setSynchronous(bool synchronous) { m_synchronous = synchronous; }
    // Tests: the state of the next synchronous run (e.g. to cancel after some reports).
    void setNextState(std::shared_ptr<ProgressState> state) { m_nextState = std::move(state); }
    bool isBusy() const { return m_busy; }

    // Runs the job and returns its result; the event loop keeps running meanwhile. While another
    // job runs, returns Busy at once without starting it.
    JobResult run(Job &job, const QString &title);

    static QString busyMessage();

signals:
    void started();
    void finished();

private:
    QPointer<QWidget> m_owner;
    bool m_synchronous = false;
    bool m_busy = false;
    std::shared_ptr<ProgressState> m_nextState;
};
