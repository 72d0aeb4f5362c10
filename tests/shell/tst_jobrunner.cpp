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
        thread = QThread::currentThread();
        for (int i = 0; i < m_items; ++i) {
            if (context.cancelled())
                return JobResult::cancelled(u"%1 件で中止しました"_s.arg(i));
            if (m_sleepMs)
                QThread::msleep(m_sleepMs);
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
        QVERIFY(job.finished > 0 && job.finished < 1000);
    }

    void secondActionIsRefusedWhileOneRuns()
    {
        JobRunner runner;
        CountingJob inner(1);
        JobResult second;
        FunctionJob outer([&](JobContext &) {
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
        state->cancelAfterReports(2);
        runner.setNextState(state);
        CountingJob job(5);
        const JobResult result = runner.run(job, u"x"_s);
        QCOMPARE(job.thread, QThread::currentThread());
        QVERIFY(result.wasCancelled());
        QCOMPARE(job.finished, 2);
        QCOMPARE(state->snapshot().line, u"item 2"_s);
    }
};

QTEST_MAIN(TestJobRunner)
#include "tst_jobrunner.moc"
