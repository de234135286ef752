#include "GatewaySessionPool.h"

#include "GatewaySessionPoolImpl.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <pthread.h>

namespace {
const QString UnknownError = QStringLiteral("未知错误！");

// Sessions one worker thread drives: with more, each answer waits behind the others' libcurl
// and reply work. A large pool still gets no more than MaxLanes threads.
constexpr int SessionsPerLane = 4;
constexpr int MaxLanes = 4;
} // namespace

GatewaySessionPool::Impl::Impl(int sessionCount) {
    const int k = std::max(1, sessionCount);
    const int laneCount = std::clamp((k + SessionsPerLane - 1) / SessionsPerLane, 1, MaxLanes);
    for (int i = 0; i < laneCount; ++i) {
        lanes.push_back(std::make_unique<Lane>());
        lanes.back()->index = static_cast<size_t>(i);
        lanes.back()->multi = curl_multi_init();
        lanes.back()->events = std::make_unique<LaneEvents>(lanes.back()->multi);
    }
    for (int i = 0; i < k; ++i) {
        sessions.push_back(std::make_unique<Session>());
        sessions.back()->index = static_cast<size_t>(i);
        sessions.back()->lane = lanes[static_cast<size_t>(i % laneCount)].get();
    }
    states.resize(sessions.size());
    queues.resize(lanes.size());
}

GatewaySessionPool::Impl::Session* GatewaySessionPool::Impl::freeSession() const {
    for (const auto& s : sessions) {
        const SessionState& state = states[s->index];
        if (state.kind == Kind::None && !state.refused)
            return s.get();
    }
    return nullptr;
}

bool GatewaySessionPool::Impl::owns(const Session& s) const {
    return !(firstShared && &s == sessions.front().get());
}

GatewaySessionPool::Impl::Lane* GatewaySessionPool::Impl::start(Session& s, Kind kind,
                                                                const QString& url) {
    return start(s, kind, url.toUtf8());
}

GatewaySessionPool::Impl::Lane* GatewaySessionPool::Impl::start(Session& s, Kind kind,
                                                                const QByteArray& url) {
    states[s.index].kind = kind;
    s.url = url;
    LaneQueue& queue = queues[s.lane->index];
    queue.toStart.push_back(&s);
    ++inFlight;
    return std::exchange(queue.woken, true) ? nullptr : s.lane;
}

GatewaySessionPool::Impl::Lane* GatewaySessionPool::Impl::assign(Session& s, Waiting w) {
    s.tag = w.tag;
    s.msgId = w.msgId;
    // The session's worker checks the addresses and builds the request: with hundreds of
    // sessions the caller's thread has the results to write.
    s.toPrepare = true;
    s.submitBase = urls.submit;
    s.desAddr = std::move(w.desAddr);
    s.content = std::move(w.content);
    s.extAddr = std::move(w.extAddr);
    return start(s, Kind::Submit, QByteArray());
}

void GatewaySessionPool::Impl::takeWaiting(Session& s) {
    if (stop || waiting.empty() || states[s.index].refused ||
        (firstWanted && firstShared && &s == sessions.front().get()))
        return;
    Waiting w = std::move(waiting.front());
    waiting.pop_front();
    assign(s, std::move(w));
}

int GatewaySessionPool::Impl::usableLocked() const {
    return static_cast<int>(std::count_if(states.begin(), states.end(),
                                          [](const SessionState& s) { return !s.refused; }));
}

bool GatewaySessionPool::Impl::queueRoom() const {
    return static_cast<int>(waiting.size()) < queueDepth * usableLocked();
}

void GatewaySessionPool::Impl::wake(Lane* lane) {
    if (lane)
        lane->events->wake();
}

template <class Pick>
void GatewaySessionPool::Impl::startEach(Kind kind, const QString& url, Pick pick) {
    std::vector<Lane*> toWake;
    for (const auto& s : sessions)
        if (pick(*s))
            if (Lane* lane = start(*s, kind, url))
                toWake.push_back(lane);
    for (Lane* lane : toWake)
        wake(lane);
}

void GatewaySessionPool::Impl::waitAll() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs + 1000);
    changed.waitUntil(lock, deadline,
                      [this]() REQUIRES(lock) { return inFlight == 0 && waiting.empty(); });
}

void GatewaySessionPool::Impl::logoutAll() {
    const MutexLock held(lock);
    waitAll();
    startEach(Kind::Logout, urls.exit, [this](Session& s) REQUIRES(lock) {
        SessionState& state = states[s.index];
        if (!state.logon || state.kind != Kind::None || !owns(s))
            return false;
        state.logon = false;
        return true;
    });
    waitAll();
}

void GatewaySessionPool::Impl::startLogons() {
    startEach(Kind::Logon, urls.logon, [this](Session& s) REQUIRES(lock) {
        SessionState& state = states[s.index];
        state.logonAnswer = GatewayAnswer{-1, UnknownError, {}};
        state.refused = false;
        return state.kind == Kind::None && owns(s);
    });
}

void GatewaySessionPool::Impl::tallyLogons() {
    qint32 refusal = 0;
    QString refusalText, firstText;
    int usable = 0;
    for (const auto& s : sessions) {
        if (!owns(*s)) {
            ++usable;
            continue;
        }
        SessionState& state = states[s->index];
        if (firstText.isEmpty())
            firstText = masked(state.logonAnswer.text);
        if (state.logon) {
            ++usable;
            continue;
        }
        // Still running after the time-out counts as refused too: it submits nothing.
        state.refused = true;
        if (refusalText.isEmpty()) {
            refusal =
                state.logonAnswer.result >= 0 ? -1 : static_cast<qint32>(state.logonAnswer.result);
            refusalText = masked(state.logonAnswer.text);
        }
    }
    logonText = refusalText.isEmpty() ? firstText : refusalText;
    logonResult = usable > 0 ? 0 : refusal;
}

GatewaySessionPool::GatewaySessionPool(int sessions) : d(std::make_unique<Impl>(sessions)) {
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
        const MutexLock held(d->lock);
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
    const MutexLock held(d->lock);
    d->connectMs = connectMs;
    d->totalMs = totalMs;
    ++d->settingsGeneration;
}

void GatewaySessionPool::setCAFile(const QString& path) {
    const MutexLock held(d->lock);
    d->caFile = QFile::encodeName(path);
    ++d->settingsGeneration;
}

qint32 GatewaySessionPool::Logon(const QString& sUID, const QString& sPWD, const QString& sServer) {
    {
        const MutexLock held(d->lock);
        d->masked.add(sPWD);
        ++d->maskGeneration;
    }
    d->loggedOn = false;
    d->logoutAll();
    const MutexLock held(d->lock);
    d->urls = GatewayUrls::build(sServer, sUID, sPWD);
    d->startLogons();
    d->waitAll();
    d->tallyLogons();
    d->loggedOn = d->logonResult >= 0;
    return d->logonResult;
}

QString GatewaySessionPool::logonText() const {
    return d->logonText;
}

int GatewaySessionPool::usable() const {
    const MutexLock held(d->lock);
    return d->usableLocked();
}

void GatewaySessionPool::shareFirstWithClient() {
    const MutexLock held(d->lock);
    d->firstShared = true;
}

HttpFetcher::Reply GatewaySessionPool::fetchOnFirst(const QByteArray& url) {
    Impl::Session& s = *d->sessions.front();
    UniqueLock held(d->lock);
    Impl::SessionState& state = d->states[s.index];
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(d->totalMs + 1000);
    // Queued submissions pass the first session by while the client waits for it.
    d->firstWanted = true;
    const bool free = d->changed.waitUntil(d->lock, deadline, [&]() REQUIRES(d->lock) {
        return d->states[s.index].kind == Impl::Kind::None;
    });
    d->firstWanted = false;
    if (!free)
        throw GatewayFailure{TransportErrorBase + CURLE_OPERATION_TIMEDOUT,
                             QString::fromUtf8(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT))};
    state.fetched = false;
    state.fetchFailure.reset();
    Impl::Lane* lane = d->start(s, Impl::Kind::Fetch, url);
    held.unlock();
    Impl::wake(lane);
    held.lock();
    // The request's own time-out ends it; the worker always reports it.
    d->changed.wait(d->lock, [&]() REQUIRES(d->lock) { return d->states[s.index].fetched; });
    if (state.fetchFailure)
        throw *std::exchange(state.fetchFailure, std::nullopt);
    return std::exchange(state.fetchReply, {});
}

void GatewaySessionPool::Logout() {
    d->loggedOn = false;
    d->logoutAll();
}

bool GatewaySessionPool::isLogon() const {
    return d->loggedOn;
}

bool GatewaySessionPool::hasFreeSession() const {
    const MutexLock held(d->lock);
    return d->freeSession() != nullptr;
}

int GatewaySessionPool::inFlight() const {
    const MutexLock held(d->lock);
    return d->inFlight;
}

int GatewaySessionPool::ready() const {
    const MutexLock held(d->lock);
    return static_cast<int>(d->ready.size());
}

bool GatewaySessionPool::submit(qint64 tag, qint64 msgId, const QString& desAddr,
                                const QString& content, const QString& extAddr) {
    Impl::Lane* lane = nullptr;
    {
        const MutexLock held(d->lock);
        Impl::Session* s = d->freeSession();
        if (!s)
            return false;
        lane = d->assign(*s, {tag, msgId, desAddr, content, extAddr});
    }
    Impl::wake(lane);
    return true;
}

bool GatewaySessionPool::queue(qint64 tag, qint64 msgId, const QString& desAddr,
                               const QString& content, const QString& extAddr) {
    Impl::Lane* lane = nullptr;
    {
        const MutexLock held(d->lock);
        if (Impl::Session* s = d->freeSession()) {
            lane = d->assign(*s, {tag, msgId, desAddr, content, extAddr});
        } else {
            if (!d->queueRoom())
                return false;
            d->waiting.push_back({tag, msgId, desAddr, content, extAddr});
        }
    }
    Impl::wake(lane);
    return true;
}

bool GatewaySessionPool::canQueue() const {
    const MutexLock held(d->lock);
    return d->freeSession() != nullptr || d->queueRoom();
}

void GatewaySessionPool::setQueueDepth(int perSession) {
    const MutexLock held(d->lock);
    d->queueDepth = std::clamp(perSession, 1, MaxQueueDepth);
}

int GatewaySessionPool::queueDepth() const {
    const MutexLock held(d->lock);
    return d->queueDepth;
}

int GatewaySessionPool::queued() const {
    const MutexLock held(d->lock);
    return static_cast<int>(d->waiting.size());
}

QVector<qint64> GatewaySessionPool::cancelQueued() {
    const MutexLock held(d->lock);
    QVector<qint64> tags;
    tags.reserve(static_cast<qsizetype>(d->waiting.size()));
    for (const Impl::Waiting& w : d->waiting)
        tags.append(w.tag);
    d->waiting.clear();
    d->changed.notifyAll();
    return tags;
}

void GatewaySessionPool::setAnswerHook(std::function<void(qint64 msgId, qint64 rc)> hook) {
    const MutexLock held(d->lock);
    d->answerHook = std::move(hook);
    ++d->hookGeneration;
}

QVector<GatewaySessionPool::Result> GatewaySessionPool::collect(int waitMs) {
    const MutexLock held(d->lock);
    if (d->ready.isEmpty() && d->inFlight > 0 && waitMs > 0)
        d->changed.waitFor(d->lock, std::chrono::milliseconds(waitMs), [this]() REQUIRES(d->lock) {
            return !d->ready.isEmpty() || d->inFlight == 0;
        });
    return std::exchange(d->ready, {});
}
