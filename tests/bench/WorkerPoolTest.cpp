// The tuned roll's worker pool with jobs that throw, and with a system that refuses its threads.
// Every pool here has more shares than a one-CPU machine has CPUs: the pool's threads are its own.
#include "tuned/WorkerPool.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace
{
    const size_t shares = 4;

    struct Failure : std::runtime_error
    {
        explicit Failure(size_t share) : std::runtime_error("share " + std::to_string(share)) {}
    };

    TEST(WorkerPool, RunsEveryShareOnceEachOnAThreadOfItsOwn)
    {
        WorkerPool pool(shares);
        ASSERT_EQ(pool.shares(), shares);
        for (int round = 0; round < 3; ++round)
        {
            std::mutex lock;
            std::multiset<size_t> ran;
            std::set<std::thread::id> threads;
            pool.run([&](size_t share) {
                std::lock_guard<std::mutex> guard(lock);
                ran.insert(share);
                threads.insert(std::this_thread::get_id());
            });
            EXPECT_EQ(ran, (std::multiset<size_t>{0, 1, 2, 3})) << "round " << round;
            EXPECT_EQ(threads.size(), shares) << "round " << round;
        }
    }

    // The failing share throws only once the others have begun; those still finish their work
    // before run hands the exception on, and the pool serves the next job.
    class ThrowingShare : public ::testing::TestWithParam<size_t>
    {
    };

    TEST_P(ThrowingShare, EndsEveryOtherShareBeforeItsExceptionReachesTheCaller)
    {
        const size_t thrower = GetParam();
        WorkerPool pool(shares);
        std::atomic<size_t> begun{0}, finished{0};
        try
        {
            pool.run([&](size_t share) {
                ++begun;
                if (share == thrower)
                {
                    while (begun < shares)
                        std::this_thread::yield();
                    throw Failure(share);
                }
                for (int spin = 0; spin < 100000; ++spin)
                    std::this_thread::yield();
                ++finished;
            });
            ADD_FAILURE() << "the exception of share " << thrower << " was lost";
        }
        catch (const Failure& e)
        {
            EXPECT_EQ(std::string(e.what()), "share " + std::to_string(thrower));
            EXPECT_EQ(finished, shares - 1) << "shares still ran after run had returned";
        }

        std::atomic<size_t> ran{0};
        pool.run([&](size_t) { ++ran; });
        EXPECT_EQ(ran, shares);
    }

    INSTANTIATE_TEST_SUITE_P(Shares, ThrowingShare, ::testing::Values(size_t(0), size_t(2)),
                             [](const auto& info) {
                                 return info.param == 0 ? std::string("CallersOwn")
                                                        : std::string("AWorkers");
                             });

    // A user at the end of its process limit gets no new thread. The pool's third thread is
    // refused after two have started: the pool reports it, and the two end with it instead of
    // ending the process. A user id of the test's own, so that only this process's threads count.
    const uid_t unusedUser = 54321;

    size_t threadsOfThisProcess()
    {
        return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                    std::filesystem::directory_iterator()));
    }

    void runOutOfThreadsAfterTwo()
    {
        if (setgid(unusedUser) != 0 || setuid(unusedUser) != 0)
            std::exit(2);
        const rlim_t allowed = threadsOfThisProcess() + 2;
        const rlimit limit{allowed, allowed};
        if (setrlimit(RLIMIT_NPROC, &limit) != 0)
            std::exit(3);
        try
        {
            WorkerPool pool(shares);
        }
        catch (const std::system_error&)
        {
            std::exit(0);
        }
        std::exit(4);
    }

    TEST(WorkerPool, AThreadTheSystemRefusesIsReportedNotFatal)
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: runs as a user id of its own to limit only its threads";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(runOutOfThreadsAfterTwo(), ::testing::ExitedWithCode(0), "");
    }
}
