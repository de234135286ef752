#pragma once

#include "GatewayFailure.h"
#include "HttpFetcher.h"
#include "SubmitRules.h"
#include "common/ThreadAnnotations.h"

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <thread>

/**
 * The submissions a gateway client sent before it was asked for their answers, so that the
 * caller writes the previous result while the gateway works on the next request: one on the
 * wire, and one waiting behind it that goes out the moment the first answer is in. One
 * connection, one request at a time, in the order sent; each answer waits here for its
 * SubmitMsg. The transfers run on a thread of their own, which also reads each reply (once: the
 * answer hook and SubmitMsg get the same reading), so the caller's thread spends no time in
 * them; the handle is the caller's again once everything sent has been answered (settle()).
 */
class SubmitAhead {
public:
    /** How a request is made when no HttpFetcher does it (a client answering from a function). */
    using Fetch = std::function<HttpFetcher::Reply(const QByteArray& url)>;
    /** Requests sent and not yet taken, at most. */
    static constexpr int Depth = 2;

    SubmitAhead(HttpFetcher& http, const Fetch& fetch) : m_http(http), m_fetch(fetch) {}
    /** Waits for the requests sent, then ends the transfer thread. */
    ~SubmitAhead() EXCLUDES(m_lock);
    SubmitAhead(const SubmitAhead&) = delete;
    SubmitAhead& operator=(const SubmitAhead&) = delete;

    struct Message {
        qint64 iMsgID = 0;
        QString sDesAddr, sContent, sExtAddr;
        bool operator==(const Message&) const = default;
    };

    /** Sends the request for `m` after those sent before; false, and nothing sent, while Depth
     *  answers wait here. */
    bool send(const Message& m, const QString& url) EXCLUDES(m_lock);
    /** The oldest request sent here is for `m`, and its answer has not been taken. */
    bool sent(const Message& m) const EXCLUDES(m_lock);
    /** That answer as SubmitMsg reports it (SubmitRules' reading of the reply or of the
     *  request's failure), waited for if need be. */
    GatewayAnswer take() EXCLUDES(m_lock);
    /**
     * Takes back the request for `m` if it is still waiting behind another, unsent; false when
     * it has gone out (its answer then comes as any other).
     */
    bool withdraw(const Message& m) EXCLUDES(m_lock);
    /**
     * Told of each answer's result (MsgID, result as SubmitMsg will report it) on the transfer
     * thread, before the request behind it goes out: where the caller notes an answer first.
     */
    void setAnswerHook(std::function<void(qint64 msgId, qint64 rc)> hook) EXCLUDES(m_lock);
    /**
     * Every request sent here is answered now and its answer kept for take(): the handle is
     * free for another request.
     */
    void settle() EXCLUDES(m_lock);

private:
    struct Sent {
        Message message;
        QByteArray url;
        bool started = false;
        bool answered = false;
        /** Behind a request that failed: goes out only once the caller asks for its answer. */
        bool held = false;
        /** The request itself failed (transport or HTTP status), not only its reading. */
        bool failed = false;
        GatewayAnswer answer;
    };
    /** The transfer thread's loop. */
    void transfers() EXCLUDES(m_lock);
    bool allAnswered() const REQUIRES(m_lock);
    /**
     * The oldest request not yet made, once the one before it has its answer; none after a
     * request that failed (the caller decides whether to go on: a stop may have abandoned it).
     */
    Sent* nextToSend() REQUIRES(m_lock);
    /**
     * The one on the wire: only the transfer thread answers, and the caller withdraws only
     * unstarted ones, so it stays put while the lock is let go.
     */
    Sent& onWire() REQUIRES(m_lock);
    /**
     * Keeps the answer of the request on the wire; returns the address of the request behind
     * it, now marked started, if one is to go out at once.
     */
    std::optional<QByteArray> keepAnswer(GatewayAnswer answer, bool failed) REQUIRES(m_lock);
    /** Starts a request on the handle; its failure to start, if any. */
    std::optional<GatewayFailure> startRequest(const QByteArray& url) EXCLUDES(m_lock);
    /** The answer of the request started, unless it failed already (`failure`, then set). */
    HttpFetcher::Reply waitForReply(std::optional<GatewayFailure>& failure) EXCLUDES(m_lock);
    /** What SubmitMsg reports for this reply (or failure). */
    static GatewayAnswer answerOf(const HttpFetcher::Reply& reply,
                                  const std::optional<GatewayFailure>& failure);

    HttpFetcher& m_http; ///< the transfer thread's from a request's start to its answer
    const Fetch& m_fetch;

    // The caller's only: the transfer thread, started with the first request it is given.
    std::thread m_thread;
    // Guarded by the lock.
    mutable Mutex m_lock;
    CondVar m_changed;
    std::deque<Sent> m_sent GUARDED_BY(m_lock); ///< oldest first
    bool m_quit GUARDED_BY(m_lock) = false;
    std::function<void(qint64, qint64)> m_answerHook GUARDED_BY(m_lock);
    bool m_inHook GUARDED_BY(m_lock) = false; ///< the transfer thread is in the hook
};
