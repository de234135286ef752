#pragma once

#include "GatewayFailure.h"
#include "HttpFetcher.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

/**
 * The submissions a gateway client sent before it was asked for their answers, so that the
 * caller writes the previous result while the gateway works on the next request: one on the
 * wire, and one waiting behind it that goes out the moment the first answer is in. One
 * connection, one request at a time, in the order sent; each answer waits here for its
 * SubmitMsg. The transfers run on a thread of their own, so the caller's thread spends no time
 * in them; the handle is the caller's again once everything sent has been answered (settle()).
 */
class SubmitAhead {
public:
    /** How a request is made when no HttpFetcher does it (a client answering from a function). */
    using Fetch = std::function<HttpFetcher::Reply(const QByteArray& url)>;
    /** Requests sent and not yet taken, at most. */
    static constexpr int Depth = 2;

    SubmitAhead(HttpFetcher& http, const Fetch& fetch) : m_http(http), m_fetch(fetch) {}
    /** Waits for the requests sent, then ends the transfer thread. */
    ~SubmitAhead();
    SubmitAhead(const SubmitAhead&) = delete;
    SubmitAhead& operator=(const SubmitAhead&) = delete;

    struct Message {
        qint64 iMsgID = 0;
        QString sDesAddr, sContent, sExtAddr;
        bool operator==(const Message&) const = default;
    };

    /** Sends the request for `m` after those sent before; false, and nothing sent, while Depth
     *  answers wait here. */
    bool send(const Message& m, const QString& url);
    /** The oldest request sent here is for `m`, and its answer has not been taken. */
    bool sent(const Message& m) const;
    /** That answer, waited for if need be; throws GatewayFailure as the request would. */
    HttpFetcher::Reply take();
    /**
     * Takes back the request for `m` if it is still waiting behind another, unsent; false when
     * it has gone out (its answer then comes as any other).
     */
    bool withdraw(const Message& m);
    /**
     * Told of each answer's result (MsgID, result as SubmitMsg will report it) on the transfer
     * thread, before the request behind it goes out: where the caller notes an answer first.
     */
    void setAnswerHook(std::function<void(qint64 iMsgID, qint32 rc)> hook);
    /**
     * Every request sent here is answered now and its answer kept for take(): the handle is
     * free for another request.
     */
    void settle();

private:
    struct Sent {
        Message message;
        QByteArray url;
        bool started = false;
        bool answered = false;
        /** Behind a request that failed: goes out only once the caller asks for its answer. */
        bool held = false;
        HttpFetcher::Reply reply;
        std::optional<GatewayFailure> failure;
    };
    void transfers();
    /** With the lock held. */
    bool allAnswered() const;
    /** The result SubmitMsg reads from this reply (or failure). */
    static qint32 resultOf(const HttpFetcher::Reply& reply,
                           const std::optional<GatewayFailure>& failure);

    HttpFetcher& m_http;
    const Fetch& m_fetch;

    // The transfer thread, started with the first request it is given.
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    // Guarded by the lock: oldest first.
    std::deque<Sent> m_sent;
    bool m_quit = false;
    std::function<void(qint64, qint32)> m_answerHook;
    bool m_inHook = false; ///< the transfer thread is in the hook
};
