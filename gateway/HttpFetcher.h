#pragma once

#include <QByteArray>

/**
 * Synchronous HTTP GET through one libcurl easy handle, kept for the owner's life so cookies and
 * connections carry over from request to request. Failures throw GatewayFailure with the
 * platform numbers (transport 100000 + CURLcode, HTTP status >= 400 as 200000 + status).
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
    Reply get(const QByteArray& url);

    // The same request in two halves, for a caller that runs several transfers at once through
    // a libcurl multi handle: begin() sets the request up on handle(), finish() reads its reply
    // once libcurl reports the transfer done with `curlCode`. Both throw as get() does.
    void begin(const QByteArray& url);
    void* handle() const;
    Reply finish(int curlCode);

    /**
     * Abandons every request in flight, in every fetcher, within about a second; the request
     * fails as a transport failure (CURLE_ABORTED_BY_CALLBACK). Requests started afterwards
     * (the log-off of a stop) run normally. Async-signal-safe: a stop signal's handler calls it.
     */
    static void abandonRequestsInFlight();

private:
    struct Impl;
    Impl* d;
};
