/*
 * Two channels carry a stop request: a socket pair takes the signal number to the Qt event loop,
 * and a pipe starts the countdown on a thread of its own. The countdown therefore runs even while
 * the event loop is blocked. It has two stages, abandoning the requests and then ending the
 * process, and the destructor's 'Q' stops it by ending the thread. The state at file level is
 * there for the handler, which has no object to reach it through.
 */
#include "TerminationSignals.h"

#include "gateway/HttpFetcher.h"

#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
// End 0 is the handler's, end 1 the notifier's. The pair is made once and outlives each object, so
// a later one reuses it.
int g_fds[2] = {-1, -1};
// The deadline of the newest TerminationSignals, for the handler.
std::atomic<int> g_deadlineWrite{-1};
std::atomic<int> g_exitStatus{0};

void onSignal(int sig) {
    // write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(g_fds[0], &b, 1);
    const char s = 'S';
    if (const int fd = g_deadlineWrite.load(); fd >= 0)
        n = ::write(fd, &s, 1);
    errno = saved;
}
} // namespace

struct TerminationSignals::Thread {
    std::thread thread;
};

// The handlers go in last, so a failed socketpair or pipe2 leaves the signals' previous actions in
// place. The abandon time is capped at the deadline: 2000 with a deadline of 500 becomes 500, and
// the two stages then follow each other at once.
TerminationSignals::TerminationSignals(QObject* parent, int stopDeadlineMs, int abandonAfterMs)
    : QObject(parent), m_deadlineMs(stopDeadlineMs),
      m_abandonMs(std::min(abandonAfterMs, stopDeadlineMs)) {
    if (g_fds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    if (::pipe2(m_deadlineFds, O_CLOEXEC) != 0)
        return;
    g_deadlineWrite = m_deadlineFds[1];
    m_thread = std::make_unique<Thread>();
    m_thread->thread = std::thread([this] { deadlineLoop(); });
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

TerminationSignals::~TerminationSignals() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    if (m_thread) {
        // Cleared only if it still holds this object's pipe; that of a newer object stays.
        int mine = m_deadlineFds[1];
        g_deadlineWrite.compare_exchange_strong(mine, -1);
        const char q = 'Q';
        [[maybe_unused]] const ssize_t n = ::write(m_deadlineFds[1], &q, 1);
        m_thread->thread.join();
        m_thread.reset();
    }
    for (int fd : m_deadlineFds)
        if (fd >= 0)
            ::close(fd);
}

void TerminationSignals::setLastWords(std::function<void()> lastWords) {
    const MutexLock lock(m_lastWordsMx);
    m_lastWords = std::move(lastWords);
}

void TerminationSignals::setExitStatus(int status) {
    g_exitStatus = status;
}

void TerminationSignals::startStopDeadline() {
    const char s = 'S';
    [[maybe_unused]] const ssize_t n = ::write(m_deadlineFds[1], &s, 1);
}

void TerminationSignals::deadlineLoop() {
    using SteadyClock = std::chrono::steady_clock;
    bool counting = false;
    bool abandoned = false;
    SteadyClock::time_point abandonAt;
    SteadyClock::time_point end;
    // Clamped at 0, since a negative timeout would make poll wait without end.
    const auto msUntil = [](SteadyClock::time_point t) {
        return static_cast<int>(std::max<long long>(
            0,
            std::chrono::duration_cast<std::chrono::milliseconds>(t - SteadyClock::now()).count()));
    };
    for (;;) {
        int waitMs = -1;
        if (counting)
            waitMs = abandoned ? msUntil(end) : msUntil(abandonAt);
        pollfd p{m_deadlineFds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, waitMs);
        // With 2000 and 2800, the first timeout comes 2000 ms after the 'S', and the next poll
        // waits the remaining 800 or so.
        if (ready == 0 && !abandoned) {
            // The answers that have not come by now are not waited for: the log-off and the
            // last writes still need their share of the stop's time.
            HttpFetcher::abandonRequestsInFlight();
            abandoned = true;
            continue;
        }
        if (ready == 0) {
            // The close did not end the process in time: the thread that runs it is held
            // (a database or peer that does not answer). The last words put on disk what
            // only this process knows, and write the log lines still waiting.
            {
                const MutexLock lock(m_lastWordsMx);
                if (m_lastWords)
                    m_lastWords();
            }
            ::_exit(g_exitStatus.load());
        }
        if (ready < 0) {
            // SA_RESTART does not resume poll; the next turn works out the wait afresh from the
            // fixed end times.
            if (errno == EINTR)
                continue;
            return;
        }
        char c = 0;
        if (::read(m_deadlineFds[0], &c, 1) != 1)
            return;
        if (c == 'Q')
            return;
        // A second stop request keeps the first deadline.
        if (!counting) {
            const SteadyClock::time_point now = SteadyClock::now();
            abandonAt = now + std::chrono::milliseconds(m_abandonMs);
            end = now + std::chrono::milliseconds(m_deadlineMs);
        }
        counting = true;
    }
}

// Takes one byte per activation; the notifier fires again while more are waiting.
void TerminationSignals::readSignal() {
    unsigned char b = 0;
    if (::read(g_fds[1], &b, 1) == 1)
        emit terminationRequested(b);
}
