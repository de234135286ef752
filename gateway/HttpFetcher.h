#pragma once

#include <QByteArray>

/**
 * HTTP GET through one libcurl easy handle, kept for the owner's life so cookies and connections
 * carry over from request to request. Failures throw GatewayFailure with the platform numbers
 * (transport 100000 + CURLcode, HTTP status >= 400 as 200000 + status).
 */
class HttpFetcher {
public:
    HttpFetcher();
    ~HttpFetcher();
    HttpFetcher(const HttpFetcher&) = delete;
    HttpFetcher& operator=(const HttpFetcher&) = delete;

    void setTimeouts(long connectMs, long totalMs);
    void setMaxReplyBytes(long long bytes);
    /** PEM file of the authorities trusted for https; empty: the system store. */
    void setCAFile(const QByteArray& path);

    struct Reply {
        QByteArray body;
        QByteArray charset; ///< from the Content-Type header, empty when none
    };
    /** The whole request: start() and wait(). */
    Reply get(const QByteArray& url);

    /**
     * Sends the request and returns without waiting for its answer, so the caller can work
     * meanwhile; wait() then reads the reply. One request at a time: get() and start() need the
     * previous one waited for. Throws as get() does when the request cannot even begin.
     */
    void start(const QByteArray& url);
    /** The reply of the request from start(); throws as get() does. */
    Reply wait();

    // The same request in two halves, for a caller that runs several transfers at once through
    // its own libcurl multi handle: begin() sets the request up on handle(), finish() reads its
    // reply once libcurl reports the transfer done with `curlCode`. Both throw as get() does.
    // Such a fetcher is not used with get() or start().
    void begin(const QByteArray& url);
    void* handle() const;
    Reply finish(int curlCode);

    /**
     * Abandons every request in flight, in every fetcher, within about a tenth of a second; the
     * request fails as a transport failure (CURLE_ABORTED_BY_CALLBACK). Requests started
     * afterwards (the log-off of a stop) run normally. Lock-free and async-signal-safe: the
     * stop deadline calls it once the answers in flight have had their time.
     */
    static void abandonRequestsInFlight();
    /**
     * How many times abandonRequestsInFlight() has been called: a caller that drives its own
     * multi handle without libcurl looking at every transfer (curl_multi_socket_action) looks
     * for abandoned requests when it changes.
     */
    static unsigned abandonCount();
    /** The request of this fetcher began before the last abandonRequestsInFlight(). */
    bool abandoned() const;

private:
    struct Impl;
    Impl* d;
};
