#include "GatewaySessionPool.h"

#include "GatewayDefaults.h"
#include "GatewayFailure.h"
#include "GatewayUrls.h"
#include "HttpFetcher.h"
#include "SecretMask.h"

#include <QDeadlineTimer>
#include <QFile>
#include <curl/curl.h>

namespace {
const QString UnknownError = QStringLiteral("未知错误！");
} // namespace

struct GatewaySessionPool::Impl {
    enum class Kind { None, Logon, Submit, Logout };

    struct Session {
        HttpFetcher http;
        Kind kind = Kind::None;
        qint64 tag = 0;
        qint32 iMsgID = 0;
        bool logon = false;
        GatewayAnswer logonAnswer;
    };

    std::vector<std::unique_ptr<Session>> sessions;
    CURLM* multi = nullptr;
    GatewayUrls urls;
    SecretMask masked;
    QVector<Result> ready;
    int inFlight = 0;
    qint32 logonResult = -1;
    QString logonText;
    long totalMs = GatewayRequestTimeoutMs;

    Session* freeSession() const {
        for (const auto& s : sessions)
            if (s->kind == Kind::None)
                return s.get();
        return nullptr;
    }

    /** Starts a request on `s`; a request that cannot even begin ends at once. */
    void start(Session& s, Kind kind, const QString& url) {
        s.kind = kind;
        try {
            s.http.begin(url.toUtf8());
        } catch (const GatewayFailure& f) {
            finished(s, &f, HttpFetcher::Reply());
            return;
        }
        curl_multi_add_handle(multi, static_cast<CURL*>(s.http.handle()));
        ++inFlight;
    }

    /** A request of `s` has ended, with `failure` or with `reply`. */
    void finished(Session& s, const GatewayFailure* failure, const HttpFetcher::Reply& reply) {
        const Kind kind = std::exchange(s.kind, Kind::None);
        GatewayAnswer a;
        if (kind == Kind::Logout)
            return; // only a failure to load it would be reported, and nobody reads it here
        try {
            if (failure)
                throw *failure;
            a = SubmitRules::readResult(reply);
        } catch (const GatewayFailure& f) {
            a = kind == Kind::Logon ? SubmitRules::logonFailed(f) : SubmitRules::submitFailed(f);
        }
        if (kind == Kind::Logon) {
            s.logon = a.result >= 0;
            s.logonAnswer = a;
            return;
        }
        deliver(s.tag, s.iMsgID, a);
    }

    void deliver(qint64 tag, qint32 iMsgID, const GatewayAnswer& a) {
        Result r;
        r.tag = tag;
        r.iMsgID = iMsgID;
        r.rc = a.result;
        r.sErrMsg = masked(a.text);
        // The client raises OnErrorOccur for an exception first, then for every result below -1.
        for (const GatewayAnswer::Event& e : a.before)
            r.events.append({e.iErrNum, masked(e.sErrMsg)});
        if (a.result < -1)
            r.events.append({a.result, r.sErrMsg});
        ready.append(r);
    }

    /** Runs the transfers, waiting up to `waitMs` for one to end; handles every ended one. */
    void pump(int waitMs) {
        int running = 0;
        curl_multi_perform(multi, &running);
        if (!drainMessages() && waitMs > 0) {
            curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
            curl_multi_perform(multi, &running);
            drainMessages();
        }
    }

    bool drainMessages() {
        bool any = false;
        int left = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
            if (m->msg != CURLMSG_DONE)
                continue;
            CURL* easy = m->easy_handle;
            const CURLcode code = m->data.result;
            curl_multi_remove_handle(multi, easy);
            --inFlight;
            any = true;
            for (const auto& s : sessions) {
                if (s->http.handle() != easy)
                    continue;
                try {
                    const HttpFetcher::Reply reply = s->http.finish(code);
                    finished(*s, nullptr, reply);
                } catch (const GatewayFailure& f) {
                    finished(*s, &f, HttpFetcher::Reply());
                }
                break;
            }
        }
        return any;
    }

    /** Every request in flight answered; bounded by the request time-out. */
    void waitAll() {
        const QDeadlineTimer deadline(totalMs + 1000);
        while (inFlight > 0 && !deadline.hasExpired())
            pump(50);
    }

    void logoutAll() {
        waitAll();
        for (const auto& s : sessions) {
            if (!s->logon)
                continue;
            s->logon = false;
            start(*s, Kind::Logout, urls.exit);
        }
        waitAll();
    }
};

GatewaySessionPool::GatewaySessionPool(int sessions) : d(std::make_unique<Impl>()) {
    d->multi = curl_multi_init();
    for (int i = 0; i < std::max(1, sessions); ++i)
        d->sessions.push_back(std::make_unique<Impl::Session>());
}

GatewaySessionPool::~GatewaySessionPool() {
    d->logoutAll();
    for (const auto& s : d->sessions)
        if (s->kind != Impl::Kind::None)
            curl_multi_remove_handle(d->multi, static_cast<CURL*>(s->http.handle()));
    d->sessions.clear();
    curl_multi_cleanup(d->multi);
}

int GatewaySessionPool::size() const {
    return static_cast<int>(d->sessions.size());
}

void GatewaySessionPool::setRequestTimeouts(long connectMs, long totalMs) {
    d->totalMs = totalMs;
    for (const auto& s : d->sessions)
        s->http.setTimeouts(connectMs, totalMs);
}

void GatewaySessionPool::setCAFile(const QString& path) {
    for (const auto& s : d->sessions)
        s->http.setCAFile(QFile::encodeName(path));
}

qint32 GatewaySessionPool::Logon(const QString& sUID, const QString& sPWD, const QString& sServer) {
    d->masked.add(sPWD);
    d->logoutAll();
    d->urls = GatewayUrls::build(sServer, sUID, sPWD);
    for (const auto& s : d->sessions) {
        s->logonAnswer = GatewayAnswer{-1, UnknownError, {}};
        d->start(*s, Impl::Kind::Logon, d->urls.logon);
    }
    d->waitAll();
    d->logonResult = 0;
    d->logonText.clear();
    for (const auto& s : d->sessions) {
        if (!s->logon) {
            d->logonResult = s->logonAnswer.result >= 0 ? -1 : s->logonAnswer.result;
            d->logonText = d->masked(s->logonAnswer.text);
            break;
        }
    }
    if (d->logonText.isEmpty() && !d->sessions.empty())
        d->logonText = d->masked(d->sessions.front()->logonAnswer.text);
    return d->logonResult;
}

QString GatewaySessionPool::logonText() const {
    return d->logonText;
}

void GatewaySessionPool::Logout() {
    d->logoutAll();
}

bool GatewaySessionPool::isLogon() const {
    for (const auto& s : d->sessions)
        if (!s->logon)
            return false;
    return !d->sessions.empty();
}

bool GatewaySessionPool::hasFreeSession() const {
    return d->freeSession() != nullptr;
}

int GatewaySessionPool::inFlight() const {
    return d->inFlight;
}

int GatewaySessionPool::ready() const {
    return static_cast<int>(d->ready.size());
}

bool GatewaySessionPool::submit(qint64 tag, qint32 iMsgID, const QString& sDesAddr,
                                const QString& sContent, const QString& sExtAddr) {
    Impl::Session* s = d->freeSession();
    if (!s)
        return false;
    const SubmitRules::Prepared p =
        SubmitRules::prepare(d->urls.submit, iMsgID, sDesAddr, sContent, sExtAddr);
    if (p.rejected) {
        d->deliver(tag, iMsgID, *p.rejected);
        return true;
    }
    s->tag = tag;
    s->iMsgID = iMsgID;
    d->start(*s, Impl::Kind::Submit, p.url);
    return true;
}

QVector<GatewaySessionPool::Result> GatewaySessionPool::collect(int waitMs) {
    if (d->inFlight > 0)
        d->pump(d->ready.isEmpty() ? waitMs : 0);
    return std::exchange(d->ready, {});
}
