/*
 * Puts a time limit on blocking driver calls by shutting down their sockets from another thread. A
 * Guard registers a watch with the one Watchdog and removes it when destroyed; in between, the
 * watchdog's loop sleeps until the earliest deadline and marks overdue watches as fired. An open
 * in progress has no sockets to name yet, so its watch carries the earlier socket list and the
 * difference is worked out at the deadline. The watches sit in one map under m_mx.
 */
#include "StatementDeadline.h"

#include "common/ThreadAnnotations.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace StatementDeadline {

namespace {

using SteadyClock = std::chrono::steady_clock;

// When before is set, sockets is ignored. The list it points to is borrowed and is read at the
// deadline, so it must outlive the watch.
struct Watch {
    SteadyClock::time_point deadline;
    std::vector<int> sockets;
    const std::vector<int>* before = nullptr;
    bool fired = false;
};

/** The watchdog: sleeps until the earliest deadline, shuts down what is overdue. */
class Watchdog {
public:
    static Watchdog& instance() {
        static Watchdog w;
        return w;
    }

    unsigned long long add(Watch w) EXCLUDES(m_mx) {
        const MutexLock lock(m_mx);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
        const unsigned long long id = ++m_next;
        // Waking the watchdog costs a thread switch per statement; it need only hear of a
        // deadline that comes before the one it sleeps until.
        const bool sooner = w.deadline < m_sleepsUntil;
        m_watches.emplace(id, std::move(w));
        // Until the thread's first scan m_sleepsUntil is min and no notification goes out; that
        // scan runs under this lock and finds the watch.
        if (sooner)
            m_cv.notifyAll();
        return id;
    }
    void remove(unsigned long long id) EXCLUDES(m_mx) {
        const MutexLock lock(m_mx);
        // Shutdowns happen under the same lock, so after this returns the watchdog no longer acts
        // on these descriptors, whose numbers the system may reuse once closed. The sleeping
        // thread is not woken; at the old deadline it rescans.
        m_watches.erase(id);
    }
    bool fired(unsigned long long id) EXCLUDES(m_mx) {
        const MutexLock lock(m_mx);
        const auto it = m_watches.find(id);
        return it != m_watches.end() && it->second.fired;
    }

private:
    ~Watchdog() {
        {
            const MutexLock lock(m_mx);
            m_quit = true;
            m_cv.notifyAll();
        }
        // Joined with the lock released: the loop must take it again to leave its wait and see
        // m_quit.
        if (m_thread.joinable())
            m_thread.join();
    }

    void loop() EXCLUDES(m_mx) {
        const MutexLock lock(m_mx);
        while (!m_quit) {
            auto next = SteadyClock::time_point::max();
            const auto now = SteadyClock::now();
            for (auto& [id, w] : m_watches) {
                if (w.fired)
                    continue;
                if (w.deadline <= now) {
                    const std::vector<int> targets =
                        w.before ? newSockets(*w.before, openSockets()) : w.sockets;
                    // shutdown() ends a blocked read but leaves the descriptor open, so its owner
                    // still closes it.
                    for (int fd : targets)
                        ::shutdown(fd, SHUT_RDWR);
                    // A fired watch stays in the map for fired() to find, but no longer counts
                    // towards the next wake-up.
                    w.fired = true;
                } else {
                    next = std::min(next, w.deadline);
                }
            }
            m_sleepsUntil = next;
            if (next == SteadyClock::time_point::max())
                m_cv.wait(m_mx);
            else
                m_cv.waitUntil(m_mx, next);
        }
    }

    // Guarded by the lock: every connection's thread adds and removes watches.
    Mutex m_mx;
    CondVar m_cv;
    std::map<unsigned long long, Watch> m_watches GUARDED_BY(m_mx);
    unsigned long long m_next GUARDED_BY(m_mx) = 0;
    /** When the waiting watchdog wakes by itself; set before each wait, and awake it rescans
     *  every watch before it waits again (min: not started yet). */
    SteadyClock::time_point m_sleepsUntil GUARDED_BY(m_mx) = SteadyClock::time_point::min();
    bool m_quit GUARDED_BY(m_mx) = false;
    std::thread m_thread GUARDED_BY(m_mx); ///< started by the first watch
};

} // namespace

std::vector<int> openSockets() {
    std::vector<int> out;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return out;
    // The listing includes the descriptor opendir() itself opened.
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != '\0' || fd == own)
            continue;
        struct stat st {};
        if (::fstat(static_cast<int>(fd), &st) == 0 && S_ISSOCK(st.st_mode))
            out.push_back(static_cast<int>(fd));
    }
    ::closedir(dir);
    // std::set_difference in newSockets() needs both lists in ascending order.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<int> newSockets(const std::vector<int>& before, const std::vector<int>& now) {
    std::vector<int> out;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                        std::back_inserter(out));
    // Only sockets connected to a peer: a driver's own listening or datagram sockets stay.
    std::erase_if(out, [](int fd) {
        // A listening stream socket passes the type test but has no peer, so getpeername() drops
        // it.
        int type = 0;
        socklen_t len = sizeof type;
        sockaddr_storage peer{};
        socklen_t plen = sizeof peer;
        return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM ||
               ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) != 0;
    });
    return out;
}

void setTcpUserTimeout(const std::vector<int>& sockets, int ms) {
    const unsigned int value = static_cast<unsigned int>(ms);
    for (int fd : sockets) {
        sockaddr_storage local{};
        socklen_t len = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
            (local.ss_family == AF_INET || local.ss_family == AF_INET6))
            ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &value, sizeof value);
    }
}

Guard::Guard(std::vector<int> sockets, int ms) {
    // m_id stays 0 and the guard does nothing; real ids start at 1 because add() increments first.
    if (ms <= 0 || sockets.empty())
        return;
    m_id = Watchdog::instance().add(
        {SteadyClock::now() + std::chrono::milliseconds(ms), std::move(sockets), nullptr, false});
}

Guard::Guard(const std::vector<int>* socketsBefore, int ms) {
    if (ms <= 0 || !socketsBefore)
        return;
    m_id = Watchdog::instance().add(
        {SteadyClock::now() + std::chrono::milliseconds(ms), {}, socketsBefore, false});
}

Guard::~Guard() {
    if (m_id)
        Watchdog::instance().remove(m_id);
}

bool Guard::fired() const {
    return m_id && Watchdog::instance().fired(m_id);
}

} // namespace StatementDeadline
