#pragma once

#include "GatewayFailure.h"
#include "HttpFetcher.h"

#include <QString>
#include <functional>
#include <optional>

/**
 * The one submission a gateway client sent before it was asked for its answer, so that the
 * caller writes the previous result while the gateway works on this request. One connection,
 * one request at a time, in the order sent; the answer waits here for its SubmitMsg.
 */
class SubmitAhead {
public:
    /** How a request is made when no HttpFetcher does it (a client answering from a function). */
    using Fetch = std::function<HttpFetcher::Reply(const QByteArray& url)>;

    SubmitAhead(HttpFetcher& http, const Fetch& fetch) : m_http(http), m_fetch(fetch) {}

    struct Message {
        qint64 iMsgID = 0;
        QString sDesAddr, sContent, sExtAddr;
        bool operator==(const Message&) const = default;
    };

    /** Sends the request for `m` now; false, and nothing sent, while another answer waits here. */
    bool send(const Message& m, const QString& url);
    /** The request for `m` went out here and its answer has not been taken. */
    bool sent(const Message& m) const { return m_sent && m_sent->message == m; }
    /** That answer, waited for if need be; throws GatewayFailure as the request would. */
    HttpFetcher::Reply take();
    /**
     * The request on the wire, if any, is answered now and its answer kept for take(): the
     * handle is free for another request.
     */
    void settle();

private:
    struct Sent {
        Message message;
        bool answered = false;
        HttpFetcher::Reply reply;
        std::optional<GatewayFailure> failure;
    };

    HttpFetcher& m_http;
    const Fetch& m_fetch;
    std::optional<Sent> m_sent;
};
