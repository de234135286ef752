#pragma once

#include "HttpFetcher.h"
#include "SubmitRules.h"

#include <QString>
#include <QVector>
#include <functional>
#include <memory>

/**
 * K sessions with the gateway, each its own log-on, cookies and connection, for submitting up
 * to K messages at once: a gateway may answer the requests of one session one after the other,
 * and a distant one takes a round trip per request. The transfers run on the pool's own worker
 * threads (one libcurl multi handle each, for a few of the sessions), which also read the
 * replies, so the caller's thread only prepares requests; every result comes back through
 * collect() on the caller's thread, in the order the answers arrived, never from elsewhere.
 * Replies are read by the rules coSMSClient uses. All calls come from one thread, the caller's.
 */
class GatewaySessionPool {
public:
    /** One submission's outcome, as coSMSClient would report it (result, ErrMsg, events). */
    struct Result {
        qint64 tag = 0; ///< the caller's, given to submit()
        qint64 iMsgID = 0;
        qint64 rc = -1; ///< as SubmitMsg's: the gateway's number may pass 32 bits
        QString sErrMsg;
        /** OnErrorOccur reports the client would raise for it, in order. */
        QVector<GatewayAnswer::Event> events;
    };

    explicit GatewaySessionPool(int sessions);
    ~GatewaySessionPool(); ///< logs off (bounded as Logout()), then ends the pool's threads
    GatewaySessionPool(const GatewaySessionPool&) = delete;
    GatewaySessionPool& operator=(const GatewaySessionPool&) = delete;

    int size() const;
    void setRequestTimeouts(long connectMs, long totalMs);
    /** PEM file of the authorities trusted for an https gateway; empty: the system store. */
    void setCAFile(const QString& path);

    /**
     * Hands the first session to the gateway client for its own requests (its log-on, incoming
     * poll and log-off, through fetchOnFirst()), so that the gateway sees as many sessions as
     * the pool has, not one more. The pool then never logs that session on or off itself, but
     * submits on it like on the others. Call before the first Logon().
     */
    void shareFirstWithClient();
    /**
     * One request of the client's on the first session, with its cookies and connection: waits
     * until the session is free (bounded by the request time-out), then for the answer. Throws
     * GatewayFailure as HttpFetcher::get() does.
     */
    HttpFetcher::Reply fetchOnFirst(const QByteArray& url);

    /**
     * Logs every session on (but a first one shared with the client), after the requests in
     * flight have been answered and the sessions logged off. Returns 0 or more when at least one
     * session can submit (the shared one counts), else the first refusal's number. A session
     * whose log-on is refused submits nothing until the next Logon(); logonText() gives the
     * first refusal's text, or the first answer's when none was refused.
     */
    qint32 Logon(const QString& sUID, const QString& sPWD, const QString& sServer);
    QString logonText() const;
    /** Sessions that may submit after the last Logon() (the shared first one included). */
    int usable() const;
    /**
     * Waits for the requests in flight (bounded by their time-out; their results stay for
     * collect()), then logs every session off. Submissions after it use the addresses of the
     * last log-on, as coSMSClient's do.
     */
    void Logout();
    bool isLogon() const;

    /** A session that may submit has no request in flight. */
    bool hasFreeSession() const;
    int inFlight() const;
    /** Results waiting for collect(). */
    int ready() const;

    /**
     * Starts one submit on a free session; its worker checks the addresses and builds the
     * request. An address the checks refuse is answered without a request, through collect()
     * as any other. With no free session the call is refused with false.
     */
    bool submit(qint64 tag, qint64 msgId, const QString& desAddr, const QString& content,
                const QString& extAddr);

    /**
     * As submit(), but with every session busy the submission waits here for the first session
     * to finish, whose worker starts it at once (no round trip through the caller's thread).
     * At most queueDepth() for each session that may submit wait; false when that many do, or
     * when none may submit.
     */
    bool queue(qint64 tag, qint64 msgId, const QString& desAddr, const QString& content,
               const QString& extAddr);
    /** Room for queue(). */
    bool canQueue() const;
    /**
     * How many submissions may wait for each session that may submit (1 to MaxQueueDepth; 1
     * at first): deeper, the sessions go on sending while the caller's thread is busy longer.
     */
    void setQueueDepth(int perSession);
    int queueDepth() const;
    static constexpr int MaxQueueDepth = 16;
    /** Submissions waiting for a session. */
    int queued() const;
    /** Takes the waiting submissions back, never started: their tags, in the order queued. */
    QVector<qint64> cancelQueued();

    /**
     * Told of every submission's result (MsgID, result) on the worker that read it, before its
     * session takes another request: where the caller must note an answer before more go out.
     * Called from the pool's threads.
     */
    void setAnswerHook(std::function<void(qint64 msgId, qint64 rc)> hook);

    /**
     * The results that have arrived, in the order they arrived. When none is waiting, waits up
     * to `waitMs` for the first one.
     */
    QVector<Result> collect(int waitMs);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
