/*
 * Drives a libcurl multi handle from an epoll set. While libcurl runs, its callbacks record which
 * sockets to watch and when its timer is due; waitAndAct() sleeps on that record, passes ready
 * sockets back and ends with act(), which runs a due timer. An eventfd in the same set lets wake()
 * cut the sleep short.
 */
#include "LaneEvents.h"

#include <algorithm>
#include <array>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

LaneEvents::LaneEvents(CURLM* multi)
    : m_multi(multi), m_epoll(epoll_create1(EPOLL_CLOEXEC)),
      m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_wake;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &LaneEvents::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &LaneEvents::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
}

LaneEvents::~LaneEvents() {
    close(m_wake);
    close(m_epoll);
}

void LaneEvents::wake() {
    const eventfd_t one = 1;
    // A full counter makes this write fail, but then a wake-up is already pending.
    [[maybe_unused]] const auto written = write(m_wake, &one, sizeof one);
}

int LaneEvents::onSocket(CURL*, curl_socket_t socket, int what, void* user, void*) {
    const auto* self = static_cast<const LaneEvents*>(user);
    if (what == CURL_POLL_REMOVE) {
        epoll_ctl(self->m_epoll, EPOLL_CTL_DEL, socket, nullptr); // may be closed already
        return 0;
    }
    epoll_event ev{};
    ev.events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
    ev.data.fd = socket;
    // A socket number libcurl reuses after closing one may still be in the set, or not yet.
    if (epoll_ctl(self->m_epoll, EPOLL_CTL_MOD, socket, &ev) != 0)
        epoll_ctl(self->m_epoll, EPOLL_CTL_ADD, socket, &ev);
    return 0;
}

int LaneEvents::onTimer(CURLM*, long timeoutMs, void* user) {
    auto* self = static_cast<LaneEvents*>(user);
    // A negative time-out cancels the timer; zero makes it due at the next act(), since libcurl
    // must not be called from its own callback.
    self->m_timerSet = timeoutMs >= 0;
    if (self->m_timerSet)
        self->m_timerAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return 0;
}

void LaneEvents::act(int& running) {
    if (m_timerSet && std::chrono::steady_clock::now() >= m_timerAt) {
        // Cleared before the call, because libcurl may set a new timer through onTimer() during
        // it, and clearing afterwards would lose that one.
        m_timerSet = false;
        curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
    }
}

void LaneEvents::waitAndAct(int maxMs, int& running) {
    using namespace std::chrono;
    int waitMs = maxMs;
    if (m_timerSet) {
        const auto left = duration_cast<milliseconds>(m_timerAt - steady_clock::now()).count();
        // Rounded up: woken a little early, the timer would not have run out yet.
        waitMs = static_cast<int>(std::clamp<long long>(left + 1, 0, maxMs));
    }
    std::array<epoll_event, 64> events{};
    const int n = epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), waitMs);
    // An interrupted wait returns -1: the loop is skipped and the timer still checked. Sockets
    // beyond the 64 stay ready for the next wait.
    for (int i = 0; i < n; ++i) {
        const int fd = events[static_cast<size_t>(i)].data.fd;
        const uint32_t got = events[static_cast<size_t>(i)].events;
        if (fd == m_wake) {
            // Reading resets the counter, so several wake-ups count as one; left unread, it would
            // end every later wait at once.
            eventfd_t drained = 0;
            [[maybe_unused]] const auto read = eventfd_read(m_wake, &drained);
            continue;
        }
        const int mask = (got & EPOLLIN ? CURL_CSELECT_IN : 0) |
                         (got & EPOLLOUT ? CURL_CSELECT_OUT : 0) |
                         (got & (EPOLLERR | EPOLLHUP) ? CURL_CSELECT_ERR : 0);
        curl_multi_socket_action(m_multi, fd, mask, &running);
    }
    act(running);
}
