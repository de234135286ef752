#pragma once

#include <chrono>
#include <curl/curl.h>

/**
 * What a worker of the session pool waits on: the sockets of its libcurl multi handle in an
 * epoll set (kept by libcurl's socket callback), a wake-up from the caller's thread, and
 * libcurl's timer. Only the sockets that have something to do are handed to libcurl: with
 * curl_multi_poll every answer made libcurl list, and the kernel poll, every socket of the lane
 * (with 64 sessions on a lane, most of the worker's time at 256 sessions over a 20 ms gateway).
 *
 * Made and destroyed on the pool's thread, outliving the multi handle's cleanup; wake() from
 * any thread, the rest on the worker's.
 */
class LaneEvents {
public:
    explicit LaneEvents(CURLM* multi);
    ~LaneEvents();
    LaneEvents(const LaneEvents&) = delete;
    LaneEvents& operator=(const LaneEvents&) = delete;

    /** The worker's wait ends at once (or its next one does not begin). */
    void wake();
    /** Lets libcurl do what is due now (transfers just added, timers run out). */
    void act(int& running);
    /**
     * Waits up to `maxMs` (less when libcurl's timer comes first) for a socket, a wake-up or the
     * timer, then lets libcurl act on what happened.
     */
    void waitAndAct(int maxMs, int& running);

private:
    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* user, void* socketp);
    static int onTimer(CURLM* multi, long timeoutMs, void* user);

    CURLM* const m_multi;
    const int m_epoll;
    const int m_wake; ///< an eventfd in the epoll set
    // The worker's only (libcurl calls back on the thread that drives the multi handle).
    bool m_timerSet = false;
    std::chrono::steady_clock::time_point m_timerAt;
};
