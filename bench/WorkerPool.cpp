/*
 * Shares one job at a time between the calling thread and workers kept for the pool's lifetime.
 * run publishes the job under the lock, does share 0 itself and blocks until pending reaches zero,
 * so the callable only has to outlive that call. One run must end before the next begins.
 */
#include "WorkerPool.h"

WorkerPool::WorkerPool(size_t shares)
{
    for (size_t share = 1; share < shares; ++share)
        threads.emplace_back(&WorkerPool::work, this, share);
}

WorkerPool::~WorkerPool()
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
        ++generation;
    }
    started.notify_all();
    work(0);
    std::unique_lock<std::mutex> guard(lock);
    finished.wait(guard, [this] { return pending == 0; });
    job = nullptr;
}

void WorkerPool::work(size_t share)
{
    unsigned long seen = 0;
    for (;;)
    {
        const std::function<void(size_t)>* current;
        {
            std::unique_lock<std::mutex> guard(lock);
            // The generation test lets a worker take a job once, even one published before it
            // began to wait.
            started.wait(guard, [&] { return stopping || generation != seen; });
            if (stopping)
                return;
            seen = generation;
            current = job;
        }
        (*current)(share);
        std::lock_guard<std::mutex> guard(lock);
        if (--pending == 0)
            finished.notify_one();
    }
}
