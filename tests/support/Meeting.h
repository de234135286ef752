#pragma once

#include <condition_variable>
#include <mutex>

/** Lets two threads go on only once both have reached it. */
class Meeting {
public:
    void arrive() {
        std::unique_lock lock(m_mx);
        if (++m_here == 2)
            m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_here >= 2; });
    }

private:
    std::mutex m_mx;
    std::condition_variable m_cv;
    int m_here = 0;
};
