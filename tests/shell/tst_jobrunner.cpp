/*
 * Drives JobRunner with small jobs to check five things. run() executes the job on another thread
 * while timers keep firing. The progress dialog's cancel button stops a job between items. A job
 * with setCancellable(false) shows a window with no buttons, which Esc and close() leave open. A
 * second run() during a first returns Busy without touching its job. Synchronous mode runs on the
 * calling thread with a ProgressState that cancels after a set number of reports. CountingJob is
 * the shared probe: it records its thread and how many items it finished, and checks for
 * cancellation before each item.
 */
#include "JobRunner.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Counts items until cancelled or done; remembers the thread it ran on.
class CountingJob final : public Job
{
public:
    explicit CountingJob(int items, int sleepMs = 0) : m_items(items), m_sleepMs(sleepMs) {}

    JobResult run(JobContext &context) override
    {
        // Recorded so tests can compare it with the test thread: a worker thread normally, the
        // caller's own in synchronous mode.
        thread = QThread::currentThread();
        for (int i = 0; i < m_items; ++i) {
            // Checked before each item, so a cancel seen at index i returns cancelled with exactly
            // i items finished.
            if (context.cancelled())
                return JobResult::cancelled(u"%1 件で中止しました"_s.arg(i));
            if (m_sleepMs)
                QThread::msleep(m_sleepMs);
            // Counted before the progress report, so a state that cancels after the second report
            // leaves finished at 2 when the third check sees the stop.
            ++finished;
            context.progress(i + 1, m_items, u"item %1"_s.arg(i + 1));
        }
        return JobResult::done(u"完了"_s);
    }

    QThread *thread = nullptr;
    int finished = 0;

private:
    int m_items;
    int m_sleepMs;
};

} // namespace

class TestJobRunner : public QObject
{
    Q_OBJECT
private slots:
    void runsOnAWorkerThreadAndKeepsTheLoopRunning()
    {
        QWidget owner;
        JobRunner runner(&owner);
        CountingJob job(20, 20);
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
        // Twenty 20 ms items take about 400 ms; a 10 ms timer firing more than five times in that
        // span shows run() kept the event loop turning.
        tick.start(10);
        const JobResult result = runner.run(job, u"送信中"_s);
        QVERIFY(result.ok());
        QCOMPARE(result.message, u"完了"_s);
        QCOMPARE(job.finished, 20);
        QVERIFY(job.thread != QThread::currentThread());
        QVERIFY2(ticks > 5, "the user-interface thread was blocked during the job");
        QVERIFY(!runner.isBusy());
    }

    void cancelButtonStopsBeforeTheNextItem()
    {
        QWidget owner;
        owner.show();
        JobRunner runner(&owner);
        CountingJob job(1000, 5);
        // Fires inside run()'s event loop about 400 ms in; at 5 ms an item the 1000-item job is
        // still far from its end.
        QTimer::singleShot(400, this, [&] {
            auto *dialog = owner.findChild<QProgressDialog *>();
            QVERIFY(dialog);
            QVERIFY(dialog->isVisible());
            auto *cancel = dialog->findChild<QPushButton *>();
            QVERIFY(cancel);
            QCOMPARE(cancel->text(), u"中止"_s);
            cancel->click();
        });
        const JobResult result = runner.run(job, u"コピー中"_s);
        QVERIFY(result.wasCancelled());
        // Strictly between 0 and 1000: some items ran before the click, and the cancel stopped the
        // rest.
        QVERIFY(job.finished > 0 && job.finished < 1000);
    }

    // Work that cannot stop part-way offers no "中止", and neither Esc nor closing the window hides it.
    void unstoppableWorkKeepsItsWindow()
    {
        QWidget owner;
        owner.show();
        JobRunner runner(&owner);
        QSemaphore release;
        bool told = false;
        FunctionJob job([&](JobContext &context) {
            // Blocks until the timer's checks are over, so the dialog is inspected while the job
            // is still running; the release() at the end of the timer is what lets run() return.
            release.acquire();
            // Records whether Esc or close() turned into a cancel request; it must stay false.
            told = context.cancelled();
            return JobResult::done(u"変換しました"_s);
        });
        job.setCancellable(false);
        bool shown = false;
        bool buttons = true;
        bool stillShown = false;
        QTimer::singleShot(500, this, [&] {
            auto *dialog = owner.findChild<QProgressDialog *>();
            shown = dialog && dialog->isVisible();
            if (dialog) {
                buttons = !dialog->findChildren<QPushButton *>().isEmpty();
                QTest::keyClick(dialog, Qt::Key_Escape);
                dialog->close();
                QCoreApplication::processEvents();
                stillShown = dialog->isVisible();
            }
            release.release();
        });
        const JobResult result = runner.run(job, u"変換中"_s);
        QVERIFY(shown);
        QVERIFY(!buttons);
        QVERIFY(stillShown);
        QVERIFY(!told);
        QVERIFY(result.ok());
    }

    void secondActionIsRefusedWhileOneRuns()
    {
        JobRunner runner;
        CountingJob inner(1);
        JobResult second;
        FunctionJob outer([&](JobContext &) {
            // BlockingQueuedConnection runs the second run() on the runner's thread while the
            // first is still busy and waits for it; it relies on outer running on a worker thread.
            QMetaObject::invokeMethod(&runner, [&] { second = runner.run(inner, u"b"_s); }, Qt::BlockingQueuedConnection);
            return JobResult::done();
        });
        QVERIFY(runner.run(outer, u"a"_s).ok());
        QCOMPARE(second.status, JobResult::Status::Busy);
        QCOMPARE(inner.finished, 0);
    }

    void synchronousRunsHereAndCanBeCancelledAfterReports()
    {
        JobRunner runner;
        runner.setSynchronous(true);
        auto state = std::make_shared<ProgressState>();
        // The state cancels after two progress reports, so with five items the third cancellation
        // check sees the stop.
        state->cancelAfterReports(2);
        runner.setNextState(state);
        CountingJob job(5);
        const JobResult result = runner.run(job, u"x"_s);
        QCOMPARE(job.thread, QThread::currentThread());
        QVERIFY(result.wasCancelled());
        QCOMPARE(job.finished, 2);
        // The last line reported is the one passed with the second progress call.
        QCOMPARE(state->snapshot().line, u"item 2"_s);
    }
};

QTEST_MAIN(TestJobRunner)
#include "tst_jobrunner.moc"
