// A fixed set of threads that run one job together, each on its own share, and hand back only
// when every share is done; kept for the whole run so no frame pays for starting threads.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool
{
public:
    // shares - 1 threads of its own; the calling thread works the first share. Throws
    // std::system_error, with no thread left running, if the system refuses one.
    explicit WorkerPool(size_t shares);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    size_t shares() const { return threads.size() + 1; }
    // Calls job(share) once for every share in [0, shares()), then returns. If shares throw,
    // every share still ends first; then the first exception is thrown on (the caller's own
    // share's before a worker's).
    void run(const std::function<void(size_t)>& job);

private:
    void work(size_t share);
    void stop();

    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable started;
    std::condition_variable finished;
    const std::function<void(size_t)>* job = nullptr;
    unsigned long generation = 0;
    size_t pending = 0;
    std::exception_ptr failure;
    bool stopping = false;
};
