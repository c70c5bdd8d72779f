/*
 * Exercises run_bounded, which hands a job a done callback and reports whether it was called
 * within a limit in milliseconds. The cases cover an answer during the wait, one given inside the
 * job itself, none, and one after the limit.
 */
#include "core/bounded_wait.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

class TestBoundedWait : public QObject
{
    Q_OBJECT

private slots:
    void a_job_that_answers_ends_the_wait()
    {
        QElapsedTimer clock;
        clock.start();
        const bool answered = run_bounded([](std::function<void()> done) { QTimer::singleShot(20, done); }, 5000);
        QVERIFY(answered);
        QVERIFY2(clock.elapsed() < 2000, "the wait outlasted the answer");
    }

    void an_answer_given_at_once_needs_no_loop()
    {
        QVERIFY(run_bounded([](std::function<void()> done) { done(); }, 0));
    }

    void a_job_that_never_answers_times_out()
    {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!run_bounded([](std::function<void()>) {}, 150));
        QVERIFY(clock.elapsed() >= 150);
        QVERIFY(clock.elapsed() < 2000);
    }

    void an_answer_after_the_time_out_is_harmless()
    {
        std::function<void()> late;
        QVERIFY(!run_bounded([&](std::function<void()> done) { late = done; }, 50));
        // The callback was copied out of the job, so it can still be called after run_bounded has
        // returned false. The next wait must then last its own 100 ms.
        late();
        // A later wait is not ended by the earlier job's answer.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(run_bounded([](std::function<void()> done) { QTimer::singleShot(100, done); }, 5000));
        QVERIFY(clock.elapsed() >= 100);
    }
};

QTEST_GUILESS_MAIN(TestBoundedWait)
#include "tst_bounded_wait.moc"
