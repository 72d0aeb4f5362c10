/*
 * Runs one job at a time, either directly on the calling thread or on a worker thread. In the
 * worker case a window-modal progress dialog is shown while a local event loop waits. A 50 ms
 * timer copies the latest progress snapshot into the dialog. Cancelling only sets the shared flag
 * that the job itself checks. started() and finished() bracket every run that is not refused as
 * busy.
 */
#include "JobRunner.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

QString progressLabel(const ProgressState::Snapshot &state)
{
    // With an unknown total only the job's line is shown. Otherwise the counts follow on a new
    // line, for example "a.txt" then "1,200 / 5,000" in an English locale.
    if (state.total <= 0)
        return state.line;
    const QLocale locale;
    const QString counts = u"%1 / %2"_s.arg(locale.toString(state.done), locale.toString(state.total));
    return state.line.isEmpty() ? counts : state.line + u'\n' + counts;
}

// The progress window of work that cannot stop: neither Esc nor the window's close button hides it
// (a hidden window would leave nothing on screen while the work goes on).
class UnstoppableFilter final : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

JobRunner::JobRunner(QWidget *owner, QObject *parent) : QObject(parent), m_owner(owner) {}

JobRunner::~JobRunner() = default;

QString JobRunner::busyMessage()
{
    return u"他の処理を実行中です。終わってからもう一度お試しください。"_s;
}

JobResult JobRunner::run(Job &job, const QString &title)
{
    // A run requested while another is active, for example from the nested event loop, returns
    // Busy at once without running the job.
    if (m_busy)
        return {JobResult::Status::Busy, busyMessage()};
    m_busy = true;
    emit started();
    // A state prepared in m_nextState is used once and then cleared; otherwise a fresh one is
    // made. It is a shared_ptr because the worker and the dialog lambdas each keep a copy.
    auto state = m_nextState ? std::move(m_nextState) : std::make_shared<ProgressState>();
    m_nextState.reset();
    JobResult result;

    if (m_synchronous) {
        result = job.run(*state);
    } else {
        QProgressDialog dialog(m_owner);
        dialog.setWindowTitle(title);
        dialog.setLabelText(title);
        dialog.setWindowModality(Qt::WindowModal);
        // With auto close and auto reset off, reaching the maximum does not hide or reset the
        // dialog while the worker still runs.
        dialog.setAutoClose(false);
        dialog.setAutoReset(false);
        dialog.setMinimumDuration(300);
        // A range of 0..0 shows a busy indicator until a report with a known total arrives.
        dialog.setRange(0, 0);
        UnstoppableFilter unstoppable;
        if (job.cancellable()) {
            auto *cancelButton = new QPushButton(u"中止"_s, &dialog);
            dialog.setCancelButton(cancelButton);
            connect(&dialog, &QProgressDialog::canceled, &dialog, [state, &dialog] {
                state->cancel();
                dialog.setLabelText(u"中止しています…"_s);
            });
        } else {
            dialog.setCancelButton(nullptr);
            dialog.installEventFilter(&unstoppable);
        }

        QEventLoop loop;
        // The worker writes result, and it is read only after wait() below.
        QThread *worker = QThread::create([&job, state, &result] { result = job.run(*state); });
        connect(worker, &QThread::finished, &loop, &QEventLoop::quit);

        // The job may report thousands of times a second; the dialog shows the latest state.
        QTimer poll;
        poll.setInterval(50);
        connect(&poll, &QTimer::timeout, &dialog, [state, &dialog] {
            if (state->cancelled())
                return;
            const ProgressState::Snapshot now = state->snapshot();
            if (now.total > 0) {
                // QProgressDialog takes int; scale byte counts into range.
                const int scale = now.total > 1'000'000'000 ? 1024 * 1024 : 1;
                dialog.setRange(0, int(now.total / scale));
                // done is clamped to total so the value never goes past the range.
                dialog.setValue(int(std::min(now.done, now.total) / scale));
            }
            dialog.setLabelText(progressLabel(now));
        });
        poll.start();
        // The dialog is forced visible after 300 ms, so a job that ends sooner never shows a
        // window.
        QTimer::singleShot(300, &dialog, [&dialog] { dialog.show(); });
        worker->start();
        loop.exec();
        // The loop's quit only ends the waiting. wait() makes sure the thread has fully stopped
        // before it is deleted and result is returned.
        worker->wait();
        delete worker;
        poll.stop();
        dialog.reset();
    }

    m_busy = false;
    emit finished();
    return result;
}
