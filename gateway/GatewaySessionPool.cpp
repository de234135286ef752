#include "GatewaySessionPool.h"

#include "GatewayDefaults.h"
#include "GatewayFailure.h"
#include "GatewayUrls.h"
#include "HttpFetcher.h"
#include "SecretMask.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <curl/curl.h>
#include <deque>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>

namespace {
const QString UnknownError = QStringLiteral("未知错误！");

// How long the worker sleeps in libcurl with transfers running before it looks again; also
// bounds how late an abandoned request is noticed by its progress callback.
constexpr int BusyPollMs = 100;
// With nothing to do it sleeps until woken for a new request.
constexpr int IdlePollMs = 10000;
// Sessions one worker thread drives: with more, each answer waits behind the others' libcurl
// and reply work. A large pool still gets no more than MaxLanes threads.
constexpr int SessionsPerLane = 4;
constexpr int MaxLanes = 4;
} // namespace

/*
 * The caller's thread prepares each request and hands it to the worker thread of its session's
 * lane, which alone drives that lane's libcurl multi handle and its sessions' easy handles,
 * reads the replies and puts the results in `ready`. Everything two threads touch is guarded
 * by `lock`.
 */
struct GatewaySessionPool::Impl {
    enum class Kind { None, Logon, Submit, Logout, Fetch };

    struct Session;
    /** A worker thread with its multi handle, for some of the sessions. */
    struct Lane {
        CURLM* multi = nullptr;
        std::thread thread;
        // Guarded by the lock.
        std::vector<Session*> toStart;
        bool woken = false; ///< woken and not yet looked at toStart
        // The worker's only: its copy of answerHook.
        std::function<void(qint64, qint32)> hook;
    };

    struct Session {
        Lane* lane = nullptr;
        HttpFetcher http; ///< the worker's only, once the thread runs
        // Guarded by the lock.
        Kind kind = Kind::None; ///< None: free for the caller
        QByteArray url;
        qint64 tag = 0;
        qint64 iMsgID = 0;
        // A submit the worker works out itself (checks, encoding), off the caller's thread.
        bool toPrepare = false;
        QString submitBase, desAddr, content, extAddr;
        bool logon = false;
        bool refused = false; ///< its last log-on was refused: it submits nothing
        GatewayAnswer logonAnswer;
        // The client's request on a shared session, and its outcome.
        bool fetched = false;
        HttpFetcher::Reply fetchReply;
        std::optional<GatewayFailure> fetchFailure;
        // The worker's only.
        Kind running = Kind::None;
        bool added = false;    ///< in the multi handle
        unsigned settings = 0; ///< generation of the time-outs and CA file applied
    };

    /** A submission queued while every session was busy. */
    struct Waiting {
        qint64 tag = 0;
        qint64 iMsgID = 0;
        QString desAddr, content, extAddr;
    };

    std::vector<std::unique_ptr<Session>> sessions; // fixed for the pool's life
    std::vector<std::unique_ptr<Lane>> lanes;

    mutable std::mutex lock;
    std::condition_variable changed; ///< a request has ended
    // Guarded by the lock.
    QVector<Result> ready;
    bool firstShared = false; ///< the first session carries the client's own requests
    bool firstWanted = false; ///< the client waits for the first session: no queued row takes it
    std::deque<Waiting> waiting;
    std::function<void(qint64, qint32)> answerHook;
    unsigned hookGeneration = 0;
    int inFlight = 0; ///< handed to a worker and not yet ended
    bool stop = false;
    SecretMask masked;
    unsigned maskGeneration = 0;
    long connectMs = GatewayConnectTimeoutMs;
    long totalMs = GatewayRequestTimeoutMs;
    QByteArray caFile;
    unsigned settingsGeneration = 0;

    // The caller's only.
    GatewayUrls urls;
    qint32 logonResult = -1;
    QString logonText;
    bool loggedOn = false; ///< since a Logon() that left sessions to submit on

    Session* freeSession() const {
        for (const auto& s : sessions)
            if (s->kind == Kind::None && !s->refused)
                return s.get();
        return nullptr;
    }

    /** Whether the pool logs `s` on and off: not a first session shared with the client. */
    bool owns(const Session& s) const { return !(firstShared && &s == sessions.front().get()); }

    // ---- the caller's side ----

    /**
     * Hands a request on `s` to its lane's worker. Called with the lock held; returns the lane
     * whose worker must be woken for it (wake(), best after the lock is released), or null.
     */
    Lane* start(Session& s, Kind kind, const QString& url) { return start(s, kind, url.toUtf8()); }
    Lane* start(Session& s, Kind kind, const QByteArray& url) {
        s.kind = kind;
        s.url = url;
        s.lane->toStart.push_back(&s);
        ++inFlight;
        return std::exchange(s.lane->woken, true) ? nullptr : s.lane;
    }

    /** Starts a submit on the free session `s`; with the lock held, as start(). */
    Lane* assign(Session& s, Waiting w) {
        s.tag = w.tag;
        s.iMsgID = w.iMsgID;
        // The session's worker checks the addresses and builds the request: with hundreds of
        // sessions the caller's thread has the results to write.
        s.toPrepare = true;
        s.submitBase = urls.submit;
        s.desAddr = std::move(w.desAddr);
        s.content = std::move(w.content);
        s.extAddr = std::move(w.extAddr);
        return start(s, Kind::Submit, QByteArray());
    }

    /**
     * `s` has just become free on its worker: it takes the first waiting submission, if any.
     * With the lock held; the worker starts it on its next turn without being woken.
     */
    void takeWaiting(Session& s) {
        if (stop || waiting.empty() || s.refused ||
            (firstWanted && firstShared && &s == sessions.front().get()))
            return;
        Waiting w = std::move(waiting.front());
        waiting.pop_front();
        assign(s, std::move(w));
    }

    int usableLocked() const {
        return static_cast<int>(std::count_if(sessions.begin(), sessions.end(),
                                              [](const auto& s) { return !s->refused; }));
    }

    static void wake(Lane* lane) {
        if (lane)
            curl_multi_wakeup(lane->multi);
    }

    /** Starts `kind` on every session that `pick` chooses, then wakes their workers. */
    template <class Pick> void startEach(Kind kind, const QString& url, Pick pick) {
        std::vector<Lane*> toWake;
        for (const auto& s : sessions)
            if (pick(*s))
                if (Lane* lane = start(*s, kind, url))
                    toWake.push_back(lane);
        for (Lane* lane : toWake)
            wake(lane);
    }

    /** Every request in flight answered; bounded by the request time-out. */
    void waitAll(std::unique_lock<std::mutex>& held) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs + 1000);
        changed.wait_until(held, deadline, [this] { return inFlight == 0 && waiting.empty(); });
    }

    void logoutAll() {
        std::unique_lock held(lock);
        waitAll(held);
        startEach(Kind::Logout, urls.exit, [this](Session& s) {
            if (!s.logon || s.kind != Kind::None || !owns(s))
                return false;
            s.logon = false;
            return true;
        });
        waitAll(held);
    }

    /** A submit's answer as the caller gets it, its texts masked. */
    static Result resultOf(qint64 tag, qint64 iMsgID, const GatewayAnswer& a,
                           const SecretMask& mask) {
        Result r;
        r.tag = tag;
        r.iMsgID = iMsgID;
        r.rc = a.result;
        r.sErrMsg = mask(a.text);
        // The client raises OnErrorOccur for an exception first, then for every result below -1.
        for (const GatewayAnswer::Event& e : a.before)
            r.events.append({e.iErrNum, mask(e.sErrMsg)});
        if (a.result < -1)
            r.events.append({a.result, r.sErrMsg});
        return r;
    }

    // ---- the worker's side ----

    void run(Lane& lane) {
        CURLM* multi = lane.multi;
        std::vector<Session*> starting;
        SecretMask mask;
        unsigned maskSeen = ~0u;
        unsigned hookSeen = 0;
        int running = 0;
        for (;;) {
            {
                std::lock_guard held(lock);
                if (stop)
                    break;
                starting.swap(lane.toStart);
                lane.woken = false;
                for (Session* s : starting) {
                    s->running = s->kind;
                    if (s->settings != settingsGeneration) {
                        s->settings = settingsGeneration;
                        s->http.setTimeouts(connectMs, totalMs);
                        s->http.setCAFile(caFile);
                    }
                }
                if (maskSeen != maskGeneration) {
                    mask = masked;
                    maskSeen = maskGeneration;
                }
                if (hookSeen != hookGeneration) {
                    lane.hook = answerHook;
                    hookSeen = hookGeneration;
                }
            }
            for (Session* s : starting)
                begin(*s, mask, maskSeen);
            starting.clear();
            curl_multi_perform(multi, &running);
            drainMessages(lane, mask, maskSeen);
            bool startNow = false;
            {
                // A session that just finished may have taken a waiting submission.
                std::lock_guard held(lock);
                startNow = !lane.toStart.empty();
            }
            if (!startNow)
                curl_multi_poll(multi, nullptr, 0, running > 0 ? BusyPollMs : IdlePollMs, nullptr);
        }
        for (const auto& s : sessions)
            if (s->lane == &lane && std::exchange(s->added, false))
                curl_multi_remove_handle(multi, static_cast<CURL*>(s->http.handle()));
    }

    void begin(Session& s, const SecretMask& mask, unsigned maskSeen) {
        if (std::exchange(s.toPrepare, false)) {
            const SubmitRules::Prepared p =
                SubmitRules::prepare(s.submitBase, s.iMsgID, s.desAddr, s.content, s.extAddr);
            if (p.rejected) {
                // Answered without a request, as the one client does.
                s.running = Kind::None;
                if (s.lane->hook)
                    s.lane->hook(s.iMsgID, p.rejected->result);
                {
                    std::lock_guard held(lock);
                    ready.append(resultOf(s.tag, s.iMsgID, *p.rejected, masked));
                    s.kind = Kind::None;
                    --inFlight;
                    takeWaiting(s);
                }
                changed.notify_all();
                return;
            }
            s.url = p.url.toUtf8();
        }
        try {
            s.http.begin(s.url);
        } catch (const GatewayFailure& f) {
            ended(s, &f, HttpFetcher::Reply(), mask, maskSeen);
            return;
        }
        curl_multi_add_handle(s.lane->multi, static_cast<CURL*>(s.http.handle()));
        s.added = true;
    }

    void drainMessages(Lane& lane, const SecretMask& mask, unsigned maskSeen) {
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(lane.multi, &left)) {
            if (m->msg != CURLMSG_DONE)
                continue;
            CURL* easy = m->easy_handle;
            const CURLcode code = m->data.result;
            curl_multi_remove_handle(lane.multi, easy);
            for (const auto& s : sessions) {
                if (s->http.handle() != easy)
                    continue;
                s->added = false;
                try {
                    const HttpFetcher::Reply reply = s->http.finish(code);
                    ended(*s, nullptr, reply, mask, maskSeen);
                } catch (const GatewayFailure& f) {
                    ended(*s, &f, HttpFetcher::Reply(), mask, maskSeen);
                }
                break;
            }
        }
    }

    /** A request of `s` has ended, with `failure` or with `reply`. */
    void ended(Session& s, const GatewayFailure* failure, const HttpFetcher::Reply& reply,
               const SecretMask& mask, unsigned maskSeen) {
        const Kind kind = std::exchange(s.running, Kind::None);
        if (kind == Kind::Fetch) {
            {
                std::lock_guard held(lock);
                s.fetchReply = reply;
                if (failure)
                    s.fetchFailure = *failure;
                s.fetched = true;
                s.kind = Kind::None;
                --inFlight;
                takeWaiting(s); // it may be the only session the gateway took
            }
            changed.notify_all();
            return;
        }
        GatewayAnswer a;
        Result r;
        if (kind != Kind::Logout) {
            // Only a failure to load a log-off would be reported, and nobody reads it here.
            try {
                if (failure)
                    throw *failure;
                a = SubmitRules::readResult(reply);
            } catch (const GatewayFailure& f) {
                a = kind == Kind::Logon ? SubmitRules::logonFailed(f)
                                        : SubmitRules::submitFailed(f);
            }
            if (kind == Kind::Submit) {
                r = resultOf(s.tag, s.iMsgID, a, mask);
                if (s.lane->hook)
                    s.lane->hook(s.iMsgID, a.result);
            }
        }
        {
            std::lock_guard held(lock);
            if (kind == Kind::Logon) {
                s.logon = a.result >= 0;
                s.logonAnswer = a;
            } else if (kind == Kind::Submit) {
                // A log-on since the snapshot may have added a secret: mask with the current set.
                ready.append(maskSeen == maskGeneration ? std::move(r)
                                                        : resultOf(s.tag, s.iMsgID, a, masked));
            }
            s.kind = Kind::None;
            --inFlight;
            if (kind == Kind::Submit)
                takeWaiting(s);
        }
        changed.notify_all();
    }
};

GatewaySessionPool::GatewaySessionPool(int sessions) : d(std::make_unique<Impl>()) {
    const int k = std::max(1, sessions);
    const int lanes = std::clamp((k + SessionsPerLane - 1) / SessionsPerLane, 1, MaxLanes);
    for (int i = 0; i < lanes; ++i) {
        d->lanes.push_back(std::make_unique<Impl::Lane>());
        d->lanes.back()->multi = curl_multi_init();
    }
    for (int i = 0; i < k; ++i) {
        d->sessions.push_back(std::make_unique<Impl::Session>());
        d->sessions.back()->lane = d->lanes[static_cast<size_t>(i % lanes)].get();
    }
    // Signals stay with the program's own threads: its handlers need not know of these.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    for (const auto& lane : d->lanes)
        lane->thread = std::thread([impl = d.get(), l = lane.get()] { impl->run(*l); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

GatewaySessionPool::~GatewaySessionPool() {
    d->logoutAll();
    {
        std::lock_guard held(d->lock);
        d->stop = true;
    }
    for (const auto& lane : d->lanes)
        Impl::wake(lane.get());
    for (const auto& lane : d->lanes)
        lane->thread.join();
    d->sessions.clear();
    for (const auto& lane : d->lanes)
        curl_multi_cleanup(lane->multi);
}

int GatewaySessionPool::size() const {
    return static_cast<int>(d->sessions.size());
}

void GatewaySessionPool::setRequestTimeouts(long connectMs, long totalMs) {
    std::lock_guard held(d->lock);
    d->connectMs = connectMs;
    d->totalMs = totalMs;
    ++d->settingsGeneration;
}

void GatewaySessionPool::setCAFile(const QString& path) {
    std::lock_guard held(d->lock);
    d->caFile = QFile::encodeName(path);
    ++d->settingsGeneration;
}

qint32 GatewaySessionPool::Logon(const QString& sUID, const QString& sPWD, const QString& sServer) {
    {
        std::lock_guard held(d->lock);
        d->masked.add(sPWD);
        ++d->maskGeneration;
    }
    d->loggedOn = false;
    d->logoutAll();
    d->urls = GatewayUrls::build(sServer, sUID, sPWD);
    std::unique_lock held(d->lock);
    d->startEach(Impl::Kind::Logon, d->urls.logon, [this](Impl::Session& s) {
        s.logonAnswer = GatewayAnswer{-1, UnknownError, {}};
        s.refused = false;
        return s.kind == Impl::Kind::None && d->owns(s);
    });
    d->waitAll(held);
    qint32 refusal = 0;
    QString refusalText, firstText;
    int usable = 0;
    for (const auto& s : d->sessions) {
        if (!d->owns(*s)) {
            ++usable;
            continue;
        }
        if (firstText.isEmpty())
            firstText = d->masked(s->logonAnswer.text);
        if (s->logon) {
            ++usable;
            continue;
        }
        // Still running after the time-out counts as refused too: it submits nothing.
        s->refused = true;
        if (refusalText.isEmpty()) {
            refusal = s->logonAnswer.result >= 0 ? -1 : s->logonAnswer.result;
            refusalText = d->masked(s->logonAnswer.text);
        }
    }
    d->logonText = refusalText.isEmpty() ? firstText : refusalText;
    d->logonResult = usable > 0 ? 0 : refusal;
    d->loggedOn = d->logonResult >= 0;
    return d->logonResult;
}

QString GatewaySessionPool::logonText() const {
    return d->logonText;
}

int GatewaySessionPool::usable() const {
    std::lock_guard held(d->lock);
    return d->usableLocked();
}

void GatewaySessionPool::shareFirstWithClient() {
    std::lock_guard held(d->lock);
    d->firstShared = true;
}

HttpFetcher::Reply GatewaySessionPool::fetchOnFirst(const QByteArray& url) {
    Impl::Session& s = *d->sessions.front();
    std::unique_lock held(d->lock);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(d->totalMs + 1000);
    // Queued submissions pass the first session by while the client waits for it.
    d->firstWanted = true;
    const bool free =
        d->changed.wait_until(held, deadline, [&] { return s.kind == Impl::Kind::None; });
    d->firstWanted = false;
    if (!free)
        throw GatewayFailure{TransportErrorBase + CURLE_OPERATION_TIMEDOUT,
                             QString::fromUtf8(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT))};
    s.fetched = false;
    s.fetchFailure.reset();
    Impl::Lane* lane = d->start(s, Impl::Kind::Fetch, url);
    held.unlock();
    Impl::wake(lane);
    held.lock();
    // The request's own time-out ends it; the worker always reports it.
    d->changed.wait(held, [&] { return s.fetched; });
    if (s.fetchFailure)
        throw *std::exchange(s.fetchFailure, std::nullopt);
    return std::exchange(s.fetchReply, {});
}

void GatewaySessionPool::Logout() {
    d->loggedOn = false;
    d->logoutAll();
}

bool GatewaySessionPool::isLogon() const {
    return d->loggedOn;
}

bool GatewaySessionPool::hasFreeSession() const {
    std::lock_guard held(d->lock);
    return d->freeSession() != nullptr;
}

int GatewaySessionPool::inFlight() const {
    std::lock_guard held(d->lock);
    return d->inFlight;
}

int GatewaySessionPool::ready() const {
    std::lock_guard held(d->lock);
    return static_cast<int>(d->ready.size());
}

bool GatewaySessionPool::submit(qint64 tag, qint64 iMsgID, const QString& sDesAddr,
                                const QString& sContent, const QString& sExtAddr) {
    Impl::Lane* lane = nullptr;
    {
        std::lock_guard held(d->lock);
        Impl::Session* s = d->freeSession();
        if (!s)
            return false;
        lane = d->assign(*s, {tag, iMsgID, sDesAddr, sContent, sExtAddr});
    }
    Impl::wake(lane);
    return true;
}

bool GatewaySessionPool::queue(qint64 tag, qint64 iMsgID, const QString& sDesAddr,
                               const QString& sContent, const QString& sExtAddr) {
    Impl::Lane* lane = nullptr;
    {
        std::lock_guard held(d->lock);
        if (Impl::Session* s = d->freeSession()) {
            lane = d->assign(*s, {tag, iMsgID, sDesAddr, sContent, sExtAddr});
        } else {
            if (static_cast<int>(d->waiting.size()) >= d->usableLocked())
                return false;
            d->waiting.push_back({tag, iMsgID, sDesAddr, sContent, sExtAddr});
        }
    }
    Impl::wake(lane);
    return true;
}

bool GatewaySessionPool::canQueue() const {
    std::lock_guard held(d->lock);
    return d->freeSession() != nullptr || static_cast<int>(d->waiting.size()) < d->usableLocked();
}

int GatewaySessionPool::queued() const {
    std::lock_guard held(d->lock);
    return static_cast<int>(d->waiting.size());
}

QVector<qint64> GatewaySessionPool::cancelQueued() {
    std::lock_guard held(d->lock);
    QVector<qint64> tags;
    tags.reserve(static_cast<qsizetype>(d->waiting.size()));
    for (const Impl::Waiting& w : d->waiting)
        tags.append(w.tag);
    d->waiting.clear();
    d->changed.notify_all();
    return tags;
}

void GatewaySessionPool::setAnswerHook(std::function<void(qint64 iMsgID, qint32 rc)> hook) {
    std::lock_guard held(d->lock);
    d->answerHook = std::move(hook);
    ++d->hookGeneration;
}

QVector<GatewaySessionPool::Result> GatewaySessionPool::collect(int waitMs) {
    std::unique_lock held(d->lock);
    if (d->ready.isEmpty() && d->inFlight > 0 && waitMs > 0)
        d->changed.wait_for(held, std::chrono::milliseconds(waitMs),
                            [this] { return !d->ready.isEmpty() || d->inFlight == 0; });
    return std::exchange(d->ready, {});
}
