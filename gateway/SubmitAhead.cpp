#include "SubmitAhead.h"

#include <algorithm>
#include <csignal>
#include <curl/curl.h>
#include <pthread.h>

SubmitAhead::~SubmitAhead() {
    if (!m_thread.joinable())
        return;
    {
        // Nobody is left to take an answer: what has not gone out never does.
        const MutexLock held(m_lock);
        std::erase_if(m_sent, [](const Sent& s) { return !s.started; });
        m_changed.wait(m_lock, [this]() REQUIRES(m_lock) { return allAnswered(); });
        m_quit = true;
    }
    m_changed.notifyAll();
    m_thread.join();
}

bool SubmitAhead::allAnswered() const {
    return std::all_of(m_sent.begin(), m_sent.end(), [](const Sent& s) { return s.answered; });
}

bool SubmitAhead::send(const Message& m, const QString& url) {
    {
        // Only the caller adds requests: the room seen here is still there below.
        const MutexLock held(m_lock);
        if (static_cast<int>(m_sent.size()) >= Depth)
            return false;
    }
    Sent s;
    s.message = m;
    if (m_fetch) {
        s.started = true;
        s.answered = true;
        std::optional<GatewayFailure> failure;
        HttpFetcher::Reply reply;
        try {
            reply = m_fetch(url.toUtf8());
        } catch (const GatewayFailure& f) {
            failure = f;
        }
        s.failed = failure.has_value();
        s.answer = answerOf(reply, failure);
    } else {
        s.url = url.toUtf8();
        if (!m_thread.joinable()) {
            // Signals stay with the program's own threads: its handlers need not know of this
            // one.
            sigset_t all;
            sigset_t before;
            sigfillset(&all);
            pthread_sigmask(SIG_SETMASK, &all, &before);
            m_thread = std::thread([this] { transfers(); });
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
        }
    }
    {
        const MutexLock held(m_lock);
        // Behind a failure the caller has not taken yet (a stop may have abandoned it), a new
        // request waits for the caller's word as those already behind it do: the answer may
        // have come before this one was added.
        s.held = !s.started && std::any_of(m_sent.begin(), m_sent.end(),
                                           [](const Sent& e) { return e.answered && e.failed; });
        m_sent.push_back(std::move(s));
    }
    m_changed.notifyAll();
    return true;
}

SubmitAhead::Sent* SubmitAhead::nextToSend() {
    for (Sent& s : m_sent)
        if (!s.started)
            return s.held ? nullptr : &s;
    return nullptr;
}

SubmitAhead::Sent& SubmitAhead::onWire() {
    return *std::find_if(m_sent.begin(), m_sent.end(),
                         [](const Sent& e) { return e.started && !e.answered; });
}

void SubmitAhead::transfers() {
    UniqueLock held(m_lock);
    for (;;) {
        m_changed.wait(m_lock, [this]() REQUIRES(m_lock) { return m_quit || nextToSend(); });
        if (m_quit)
            return;
        Sent* s = nextToSend();
        s->started = true;
        const QByteArray url = s->url;
        held.unlock();
        std::optional<GatewayFailure> failure = startRequest(url);
        // One after the other while requests wait: each goes out the moment the answer before
        // it is in, before the caller is told of that answer.
        for (;;) {
            const HttpFetcher::Reply reply = waitForReply(failure);
            // Read here, once: the hook and the caller's SubmitMsg get this same answer.
            GatewayAnswer answer = answerOf(reply, failure);
            const bool failed = std::exchange(failure, std::nullopt).has_value();
            held.lock();
            if (m_answerHook) {
                const std::function<void(qint64, qint64)> hook = m_answerHook;
                const qint64 id = onWire().message.iMsgID;
                m_inHook = true;
                held.unlock();
                hook(id, answer.result);
                held.lock();
                m_inHook = false;
            }
            const std::optional<QByteArray> following = keepAnswer(std::move(answer), failed);
            held.unlock();
            if (following)
                failure = startRequest(*following);
            m_changed.notifyAll();
            held.lock();
            if (!following)
                break;
            held.unlock();
        }
    }
}

std::optional<QByteArray> SubmitAhead::keepAnswer(GatewayAnswer answer, bool failed) {
    Sent& done = onWire();
    done.answer = std::move(answer);
    done.failed = failed;
    done.answered = true;
    // A stop may have abandoned it: what waits behind it waits for the caller's word.
    if (failed)
        for (Sent& e : m_sent)
            if (!e.started)
                e.held = true;
    Sent* following = m_quit ? nullptr : nextToSend();
    if (!following)
        return std::nullopt;
    following->started = true;
    return following->url;
}

std::optional<GatewayFailure> SubmitAhead::startRequest(const QByteArray& url) {
    try {
        m_http.start(url);
    } catch (const GatewayFailure& f) {
        return f;
    }
    return std::nullopt;
}

HttpFetcher::Reply SubmitAhead::waitForReply(std::optional<GatewayFailure>& failure) {
    if (failure)
        return {};
    try {
        return m_http.wait();
    } catch (const GatewayFailure& f) {
        failure = f;
    }
    return {};
}

GatewayAnswer SubmitAhead::answerOf(const HttpFetcher::Reply& reply,
                                    const std::optional<GatewayFailure>& failure) {
    try {
        if (failure)
            throw *failure;
        return SubmitRules::readSubmitResult(reply);
    } catch (const GatewayFailure& f) {
        return SubmitRules::submitFailed(f);
    }
}

void SubmitAhead::setAnswerHook(std::function<void(qint64 msgId, qint64 rc)> hook) {
    const MutexLock held(m_lock);
    // Once this returns the old hook is not running and is never called again.
    m_changed.wait(m_lock, [this]() REQUIRES(m_lock) { return !m_inHook; });
    m_answerHook = std::move(hook);
}

bool SubmitAhead::sent(const Message& m) const {
    const MutexLock held(m_lock);
    return !m_sent.empty() && m_sent.front().message == m;
}

bool SubmitAhead::withdraw(const Message& m) {
    const MutexLock held(m_lock);
    const auto it = std::find_if(m_sent.begin(), m_sent.end(),
                                 [&](const Sent& s) { return s.message == m && !s.started; });
    if (it == m_sent.end())
        return false;
    m_sent.erase(it);
    return true;
}

void SubmitAhead::settle() {
    const MutexLock held(m_lock);
    // The caller goes on after a failed request: what waits behind it goes out now.
    for (Sent& s : m_sent)
        s.held = false;
    m_changed.notifyAll();
    m_changed.wait(m_lock, [this]() REQUIRES(m_lock) { return allAnswered(); });
}

GatewayAnswer SubmitAhead::take() {
    UniqueLock held(m_lock);
    if (!m_sent.empty() && m_sent.front().held) {
        m_sent.front().held = false; // asked for: it goes out now
        m_changed.notifyAll();
    }
    m_changed.wait(m_lock,
                   [this]() REQUIRES(m_lock) { return m_sent.empty() || m_sent.front().answered; });
    if (m_sent.empty())
        return SubmitRules::submitFailed(
            GatewayFailure{TransportErrorBase + CURLE_FAILED_INIT,
                           QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT))});
    GatewayAnswer answer = std::move(m_sent.front().answer);
    m_sent.pop_front();
    return answer;
}
