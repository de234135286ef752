#pragma once

#include "GatewayDefaults.h"
#include "GatewayFailure.h"
#include "GatewaySessionPool.h"
#include "GatewayUrls.h"
#include "HttpFetcher.h"
#include "LaneEvents.h"
#include "SecretMask.h"
#include "common/ThreadAnnotations.h"

#include <curl/curl.h>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

/*
 * The caller's thread prepares each request and hands it to the worker thread of its session's
 * lane, which alone drives that lane's libcurl multi handle and its sessions' easy handles,
 * reads the replies and puts the results in `ready`. Everything two threads touch is guarded
 * by `lock`; what of it belongs to one session or one lane lives here in `states` and `queues`
 * (one per session, one per lane), where the lock rules can name the lock.
 *
 * The caller's side is in GatewaySessionPool.cpp, the worker's in GatewaySessionPoolWorker.cpp.
 */
struct GatewaySessionPool::Impl {
    enum class Kind { None, Logon, Submit, Logout, Fetch };

    struct Session;
    /** A worker thread with its multi handle, for some of the sessions. */
    struct Lane {
        size_t index = 0; ///< in `lanes` and `queues`
        CURLM* multi = nullptr;
        /** What the worker waits on; destroyed after the multi handle's cleanup. */
        std::unique_ptr<LaneEvents> events;
        std::thread thread;
        // The worker's only: its copy of answerHook.
        std::function<void(qint64, qint64)> hook;
    };
    /** The requests handed to a lane's worker. */
    struct LaneQueue {
        std::vector<Session*> toStart;
        bool woken = false; ///< woken and not yet looked at toStart
    };

    struct Session {
        size_t index = 0; ///< in `sessions` and `states`
        Lane* lane = nullptr;
        HttpFetcher http; ///< the worker's only, once the thread runs
        // The request's: written with the lock held while the session is free, then its
        // worker's from taking the session off its lane's queue until the request has ended.
        QByteArray url;
        qint64 tag = 0;
        qint64 msgId = 0;
        // A submit the worker works out itself (checks, encoding), off the caller's thread.
        bool toPrepare = false;
        QString submitBase, desAddr, content, extAddr;
        // The worker's only.
        Kind running = Kind::None;
        bool added = false;    ///< in the multi handle
        unsigned settings = 0; ///< generation of the time-outs and CA file applied
    };
    /** What both threads know of a session. */
    struct SessionState {
        Kind kind = Kind::None; ///< None: free for the caller
        bool logon = false;
        bool refused = false; ///< its last log-on was refused: it submits nothing
        GatewayAnswer logonAnswer;
        // The client's request on a shared session, and its outcome.
        bool fetched = false;
        HttpFetcher::Reply fetchReply;
        std::optional<GatewayFailure> fetchFailure;
    };

    /** A submission queued while every session was busy. */
    struct Waiting {
        qint64 tag = 0;
        qint64 msgId = 0;
        QString desAddr, content, extAddr;
    };

    /** `sessionCount` sessions (at least one) over the lanes they need; no thread yet. */
    explicit Impl(int sessionCount);

    // Fixed for the pool's life.
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<std::unique_ptr<Lane>> lanes;

    mutable Mutex lock;
    CondVar changed; ///< a request has ended
    // Guarded by the lock.
    std::vector<SessionState> states GUARDED_BY(lock); ///< of `sessions`, by index
    std::vector<LaneQueue> queues GUARDED_BY(lock);    ///< of `lanes`, by index
    QVector<Result> ready GUARDED_BY(lock);
    /** The first session carries the client's own requests. */
    bool firstShared GUARDED_BY(lock) = false;
    /** The client waits for the first session: no queued row takes it. */
    bool firstWanted GUARDED_BY(lock) = false;
    std::deque<Waiting> waiting GUARDED_BY(lock);
    int queueDepth GUARDED_BY(lock) = 1; ///< waiting submissions per usable session
    std::function<void(qint64, qint64)> answerHook GUARDED_BY(lock);
    unsigned hookGeneration GUARDED_BY(lock) = 0;
    int inFlight GUARDED_BY(lock) = 0; ///< handed to a worker and not yet ended
    bool stop GUARDED_BY(lock) = false;
    SecretMask masked GUARDED_BY(lock);
    unsigned maskGeneration GUARDED_BY(lock) = 0;
    long connectMs GUARDED_BY(lock) = GatewayConnectTimeoutMs;
    long totalMs GUARDED_BY(lock) = GatewayRequestTimeoutMs;
    QByteArray caFile GUARDED_BY(lock);
    unsigned settingsGeneration GUARDED_BY(lock) = 0;
    /** Of the last log-on: a worker reads it too, for a queued submission it takes. */
    GatewayUrls urls GUARDED_BY(lock);

    // The caller's only.
    qint32 logonResult = -1;
    QString logonText;
    bool loggedOn = false; ///< since a Logon() that left sessions to submit on

    // ---- the caller's side ----

    Session* freeSession() const REQUIRES(lock);
    /** Whether the pool logs `s` on and off: not a first session shared with the client. */
    bool owns(const Session& s) const REQUIRES(lock);
    /**
     * Hands a request on `s` to its lane's worker. Returns the lane whose worker must be woken
     * for it (wake(), best after the lock is released), or null.
     */
    Lane* start(Session& s, Kind kind, const QString& url) REQUIRES(lock);
    Lane* start(Session& s, Kind kind, const QByteArray& url) REQUIRES(lock);
    /** Starts a submit on the free session `s`, as start(). */
    Lane* assign(Session& s, Waiting w) REQUIRES(lock);
    /**
     * `s` has just become free on its worker: it takes the first waiting submission, if any.
     * The worker starts it on its next turn without being woken.
     */
    void takeWaiting(Session& s) REQUIRES(lock);
    int usableLocked() const REQUIRES(lock);
    bool queueRoom() const REQUIRES(lock);
    static void wake(Lane* lane);
    /** Starts `kind` on every session that `pick` chooses, then wakes their workers. */
    template <class Pick> void startEach(Kind kind, const QString& url, Pick pick) REQUIRES(lock);
    /** Every request in flight answered; bounded by the request time-out. */
    void waitAll() REQUIRES(lock);
    void logoutAll() EXCLUDES(lock);
    /** Starts a log-on on every session the pool owns, its answer reset to "unknown". */
    void startLogons() REQUIRES(lock);
    /** Sets logonResult and logonText from the log-ons' answers; marks the refused sessions. */
    void tallyLogons() REQUIRES(lock);

    // ---- the worker's side ----

    void run(Lane& lane) EXCLUDES(lock);
    void begin(Session& s, const SecretMask& mask, unsigned maskSeen) EXCLUDES(lock);
    void drainMessages(Lane& lane, const SecretMask& mask, unsigned maskSeen) EXCLUDES(lock);
    /** Ends the lane's transfers that a stop has abandoned (HttpFetcher::abandoned()). */
    void endAbandoned(Lane& lane, const SecretMask& mask, unsigned maskSeen) EXCLUDES(lock);
    /** The session's transfer is out of libcurl's hands with `curlCode`: its reply or failure
     *  goes to ended(). */
    void finished(Session& s, int curlCode, const SecretMask& mask, unsigned maskSeen)
        EXCLUDES(lock);
    /** A request of `s` has ended, with `failure` or with `reply`. */
    void ended(Session& s, const GatewayFailure* failure, const HttpFetcher::Reply& reply,
               const SecretMask& mask, unsigned maskSeen) EXCLUDES(lock);
    /** The client's request on the shared session has ended: its outcome is the client's. */
    void fetchEnded(Session& s, const GatewayFailure* failure, const HttpFetcher::Reply& reply)
        EXCLUDES(lock);
    /** A submit's answer as the caller gets it, its texts masked. */
    static Result resultOf(qint64 tag, qint64 msgId, const GatewayAnswer& a,
                           const SecretMask& mask);
};
