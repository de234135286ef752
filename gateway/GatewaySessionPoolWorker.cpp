// The worker threads of GatewaySessionPool: each drives the libcurl transfers of its lane's
// sessions and reads their replies.
#include "GatewaySessionPoolImpl.h"
#include "SubmitRules.h"

namespace {
// How long the worker sleeps with transfers running before it looks again; also bounds how late
// an abandoned request is noticed.
constexpr int BusyPollMs = 100;
// With nothing to do it sleeps until woken for a new request.
constexpr int IdlePollMs = 10000;
} // namespace

void GatewaySessionPool::Impl::run(Lane& lane) {
    CURLM* multi = lane.multi;
    LaneEvents& events = *lane.events;
    std::vector<Session*> starting;
    SecretMask mask;
    unsigned maskSeen = ~0u;
    unsigned hookSeen = 0;
    unsigned abandonSeen = HttpFetcher::abandonCount();
    int running = 0;
    for (;;) {
        {
            const MutexLock held(lock);
            if (stop)
                break;
            LaneQueue& queue = queues[lane.index];
            starting.swap(queue.toStart);
            queue.woken = false;
            for (Session* s : starting) {
                s->running = states[s->index].kind;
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
        events.act(running);
        drainMessages(lane, mask, maskSeen);
        if (const unsigned n = HttpFetcher::abandonCount(); n != abandonSeen) {
            abandonSeen = n;
            endAbandoned(lane, mask, maskSeen);
        }
        bool startNow = false;
        {
            // A session that just finished may have taken a waiting submission.
            const MutexLock held(lock);
            startNow = !queues[lane.index].toStart.empty();
        }
        if (!startNow) {
            events.waitAndAct(running > 0 ? BusyPollMs : IdlePollMs, running);
            drainMessages(lane, mask, maskSeen);
        }
    }
    for (const auto& s : sessions)
        if (s->lane == &lane && std::exchange(s->added, false))
            curl_multi_remove_handle(multi, static_cast<CURL*>(s->http.handle()));
}

void GatewaySessionPool::Impl::begin(Session& s, const SecretMask& mask, unsigned maskSeen) {
    if (std::exchange(s.toPrepare, false)) {
        const SubmitRules::Prepared p =
            SubmitRules::prepare(s.submitBase, s.msgId, s.desAddr, s.content, s.extAddr);
        if (p.rejected) {
            // Answered without a request, as the one client does.
            s.running = Kind::None;
            if (s.lane->hook)
                s.lane->hook(s.msgId, p.rejected->result);
            {
                const MutexLock held(lock);
                ready.append(resultOf(s.tag, s.msgId, *p.rejected, masked));
                states[s.index].kind = Kind::None;
                --inFlight;
                takeWaiting(s);
            }
            changed.notifyAll();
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
    // The session is found again from the handle libcurl reports done, without a search
    // through every session (256 of them, each a few pointers away).
    curl_easy_setopt(static_cast<CURL*>(s.http.handle()), CURLOPT_PRIVATE,
                     reinterpret_cast<char*>(&s));
    curl_multi_add_handle(s.lane->multi, static_cast<CURL*>(s.http.handle()));
    s.added = true;
}

void GatewaySessionPool::Impl::drainMessages(Lane& lane, const SecretMask& mask,
                                             unsigned maskSeen) {
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(lane.multi, &left)) {
        if (m->msg != CURLMSG_DONE)
            continue;
        CURL* easy = m->easy_handle;
        const CURLcode code = m->data.result;
        curl_multi_remove_handle(lane.multi, easy);
        char* tag = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &tag);
        auto* s = reinterpret_cast<Session*>(tag);
        if (!s)
            continue;
        finished(*s, code, mask, maskSeen);
    }
}

void GatewaySessionPool::Impl::endAbandoned(Lane& lane, const SecretMask& mask, unsigned maskSeen) {
    for (const auto& s : sessions) {
        if (s->lane != &lane || !s->added || !s->http.abandoned())
            continue;
        // As its progress callback would have ended it, had libcurl looked at it.
        curl_multi_remove_handle(lane.multi, static_cast<CURL*>(s->http.handle()));
        finished(*s, CURLE_ABORTED_BY_CALLBACK, mask, maskSeen);
    }
}

void GatewaySessionPool::Impl::finished(Session& s, int curlCode, const SecretMask& mask,
                                        unsigned maskSeen) {
    s.added = false;
    try {
        const HttpFetcher::Reply reply = s.http.finish(curlCode);
        ended(s, nullptr, reply, mask, maskSeen);
    } catch (const GatewayFailure& f) {
        ended(s, &f, HttpFetcher::Reply(), mask, maskSeen);
    }
}

void GatewaySessionPool::Impl::ended(Session& s, const GatewayFailure* failure,
                                     const HttpFetcher::Reply& reply, const SecretMask& mask,
                                     unsigned maskSeen) {
    const Kind kind = std::exchange(s.running, Kind::None);
    if (kind == Kind::Fetch) {
        fetchEnded(s, failure, reply);
        return;
    }
    GatewayAnswer a;
    Result r;
    if (kind != Kind::Logout) {
        // Only a failure to load a log-off would be reported, and nobody reads it here.
        try {
            if (failure)
                throw *failure;
            a = kind == Kind::Logon ? SubmitRules::readResult(reply)
                                    : SubmitRules::readSubmitResult(reply);
        } catch (const GatewayFailure& f) {
            a = kind == Kind::Logon ? SubmitRules::logonFailed(f) : SubmitRules::submitFailed(f);
        }
        if (kind == Kind::Submit) {
            r = resultOf(s.tag, s.msgId, a, mask);
            if (s.lane->hook)
                s.lane->hook(s.msgId, a.result);
        }
    }
    {
        const MutexLock held(lock);
        SessionState& state = states[s.index];
        if (kind == Kind::Logon) {
            state.logon = a.result >= 0;
            state.logonAnswer = a;
        } else if (kind == Kind::Submit) {
            // A log-on since the snapshot may have added a secret: mask with the current set.
            ready.append(maskSeen == maskGeneration ? std::move(r)
                                                    : resultOf(s.tag, s.msgId, a, masked));
        }
        state.kind = Kind::None;
        --inFlight;
        if (kind == Kind::Submit)
            takeWaiting(s);
    }
    changed.notifyAll();
}

void GatewaySessionPool::Impl::fetchEnded(Session& s, const GatewayFailure* failure,
                                          const HttpFetcher::Reply& reply) {
    {
        const MutexLock held(lock);
        SessionState& state = states[s.index];
        state.fetchReply = reply;
        if (failure)
            state.fetchFailure = *failure;
        state.fetched = true;
        state.kind = Kind::None;
        --inFlight;
        takeWaiting(s); // it may be the only session the gateway took
    }
    changed.notifyAll();
}

GatewaySessionPool::Result GatewaySessionPool::Impl::resultOf(qint64 tag, qint64 msgId,
                                                              const GatewayAnswer& a,
                                                              const SecretMask& mask) {
    Result r;
    r.tag = tag;
    r.iMsgID = msgId;
    r.rc = a.result;
    r.sErrMsg = mask(a.text);
    // The client raises OnErrorOccur for an exception first, then for every result below -1.
    for (const GatewayAnswer::Event& e : a.before)
        r.events.append({e.iErrNum, mask(e.sErrMsg)});
    if (a.result < -1) // a failure number, 32-bit
        r.events.append({static_cast<qint32>(a.result), r.sErrMsg});
    return r;
}
