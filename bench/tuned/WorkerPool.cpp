/*
 * Shares one job out by a generation counter: run publishes the job under the lock and raises the
 * counter, each worker that sees a new value does its share once, and the last to finish wakes
 * run. Because run waits for pending to reach zero, job can point at the caller's own function.
 * Calls to run must not overlap, as they would overwrite each other's job and count.
 */
#include "tuned/WorkerPool.h"

WorkerPool::WorkerPool(size_t shares)
{
    try
    {
        // Share 0 is the caller's: 4 shares start threads 1 to 3, while 0 or 1 start none.
        for (size_t share = 1; share < shares; ++share)
            threads.emplace_back(&WorkerPool::work, this, share);
    }
    catch (...)
    {
        // A thread the system would not start: the ones already running must end before the
        // pool goes, or their destruction ends the process.
        stop();
        throw;
    }
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::stop()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    started.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

void WorkerPool::run(const std::function<void(size_t)>& work)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        job = &work;
        pending = threads.size();
        failure = nullptr;
        ++generation;
    }
    started.notify_all();
    std::exception_ptr own;
    try
    {
        work(0);
    }
    catch (...)
    {
        own = std::current_exception();
    }
    // Every share ends before the job may go out of scope, whichever share failed.
    std::unique_lock<std::mutex> guard(lock);
    finished.wait(guard, [this] { return pending == 0; });
    job = nullptr;
    if (!own)
        own = failure;
    if (own)
        std::rethrow_exception(own);
}

void WorkerPool::work(size_t share)
{
    // Starts at generation's initial value, so a thread that gets going only after the first run
    // has published still takes that job.
    unsigned long seen = 0;
    for (;;)
    {
        const std::function<void(size_t)>* current;
        {
            std::unique_lock<std::mutex> guard(lock);
            started.wait(guard, [&] { return stopping || generation != seen; });
            if (stopping)
                return;
            seen = generation;
            current = job;
        }
        std::exception_ptr thrown;
        try
        {
            (*current)(share);
        }
        catch (...)
        {
            thrown = std::current_exception();
        }
        std::lock_guard<std::mutex> guard(lock);
        if (thrown && !failure)
            failure = thrown;
        if (--pending == 0)
            finished.notify_one();
    }
}
