#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <thread>
#include <vector>

/**
 * The simulator's task queue: a worker for every connection the server hands it. cpp-httplib
 * gives a kept-alive connection one worker for its whole life, so a fixed pool of N workers
 * answers only N clients' sessions and leaves the rest waiting behind them (80 workers made the
 * simulator, not the client, the limit past about 80 sessions). Workers are started as
 * connections come and kept for the next ones, up to `maxWorkers`; beyond that connections wait
 * for a worker as they did.
 *
 * enqueue() and shutdown() are called by the server's accept thread.
 */
class ConnectionWorkers : public httplib::TaskQueue {
public:
    explicit ConnectionWorkers(std::size_t maxWorkers);
    ~ConnectionWorkers() override;

    void enqueue(std::function<void()> fn) override;
    /** Lets the workers finish the connections they have (and those waiting), then joins them. */
    void shutdown() override;

private:
    void work();

    const std::size_t m_maxWorkers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs; ///< Guarded by the lock.
    std::size_t m_idle = 0;                   ///< Workers waiting for a job. Guarded by the lock.
    bool m_shutdown = false;                  ///< Guarded by the lock.
    std::vector<std::thread> m_workers;       ///< The accept thread's only.
};
