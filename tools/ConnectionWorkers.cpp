/*
 * Runs queued jobs, oldest first, on threads started on demand and reused. enqueue() either starts
 * a thread or wakes a waiting one, and each loops in work() until shutdown() has set its flag and
 * the queue is empty.
 */
#include "tools/ConnectionWorkers.h"

ConnectionWorkers::ConnectionWorkers(std::size_t maxWorkers) : m_maxWorkers(maxWorkers) {}

ConnectionWorkers::~ConnectionWorkers() {
    shutdown();
}

void ConnectionWorkers::enqueue(std::function<void()> fn) {
    bool spawn = false;
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(fn));
        // A notified worker counts as idle until it wakes, hence the comparison with the queue: 2
        // jobs and 1 idle worker start another.
        spawn = m_jobs.size() > m_idle && m_workers.size() < m_maxWorkers;
    }
    if (spawn)
        m_workers.emplace_back([this] { work(); });
    else
        m_wake.notify_one();
}

void ConnectionWorkers::shutdown() {
    {
        std::lock_guard lock(m_mutex);
        m_shutdown = true;
    }
    m_wake.notify_all();
    // Joined without the lock, which the workers need to drain the queue.
    for (std::thread& t : m_workers)
        if (t.joinable())
            t.join();
    m_workers.clear();
}

void ConnectionWorkers::work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return !m_jobs.empty() || m_shutdown; });
        --m_idle;
        if (m_jobs.empty())
            return; // shut down, nothing left
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}
