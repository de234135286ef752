#include "coSMSClient.h"

#include "GatewayAddress.h"
#include "GatewayFailure.h"
#include "GatewayUrls.h"
#include "HttpFetcher.h"
#include "LeadingNumber.h"
#include "LenientReply.h"
#include "ReplyDocument.h"
#include "SecretMask.h"
#include "SubmitAhead.h"
#include "SubmitRules.h"
#include "common/Clock.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QVector>
#include <algorithm>
#include <cstdlib>

namespace {

struct MOMsg {
    QString ReceiveAddr;
    QString SourceAddr;
    QString Content;
    QString ReceiveTime;
    qint64 SvrID = 0;
};

// Logon, SubmitMsg and GetMOMsg start by recording this text with -1 and overwrite it once their
// outcome is known.
const QString UnknownError = QStringLiteral("未知错误！");

} // namespace

struct coSMSClient::Impl {
    coSMSClient* q;
    const Clock& clock;

    QString m_sLogonURL, m_sSubmitURL, m_sMOMsgURL, m_sExitURL;
    qint64 m_iErrNum = 0;
    QString m_sErrMsg;
    bool m_bLogon = false;
    bool m_bAutoMOCheck = false;
    QVector<MOMsg> m_aMOMsg;
    // Records still to be handed out, and also the position of the next one: at 3, the next record
    // is m_aMOMsg[2].
    qint32 m_iMOMsgCount = 0;
    QTimer* m_oTimer = nullptr; ///< child of the client, named "Timer"
    // Seconds after midnight of the last poll begun by CheckMOMsg; the VBS variant keeps its own,
    // so neither caller delays the other's polls.
    float fLastCheck = 0;
    float fLastCheckVBS = 0;

    HttpFetcher http;
    coSMSClient::Fetch fetch; ///< replaces `http` when set
    /** Operations under way; a host handler that pumps events may start another. */
    int busy = 0;
    // Narrower than `busy`: CheckMOMsg may poll inside another operation, but not inside a poll.
    bool polling = false;
    SecretMask masked;

    // Holds references to `http` and `fetch`, so it must stay declared after them: it is then
    // destroyed first, and its destructor waits for a transfer that still uses the handle.
    SubmitAhead ahead{http, fetch};
    /** The request worked out in advance for one message, on the submit address it used. */
    struct Prepared {
        SubmitAhead::Message message;
        QString submitBase;
        SubmitRules::Prepared request;
    };
    // A single slot: preparing another message replaces what is here.
    std::optional<Prepared> prepared;

    SubmitRules::Prepared prepare(const SubmitAhead::Message& m) {
        // Used once, and only if all four message values and the submit address match; after a
        // log-on that changed the address, the request is worked out afresh.
        if (prepared && prepared->message == m && prepared->submitBase == m_sSubmitURL)
            return std::exchange(prepared, std::nullopt)->request;
        return SubmitRules::prepare(m_sSubmitURL, m.iMsgID, m.sDesAddr, m.sContent, m.sExtAddr);
    }

    Impl(coSMSClient* owner, const Clock& c) : q(owner), clock(c) {}

    // A count rather than a flag because operations nest: Logon calls Logout, which takes it from
    // 1 to 2 and back.
    struct Busy {
        Impl& i;
        explicit Busy(Impl& impl) : i(impl) { ++i.busy; }
        ~Busy() { --i.busy; }
    };

    void SetErrorInfo(qint64 code, const QString& text) {
        m_iErrNum = code;
        m_sErrMsg = masked(text);
        if (code < -1) // failure numbers are 32-bit; only a submit's result may be wider
            emit q->OnErrorOccur(static_cast<qint32>(code), m_sErrMsg);
    }

    // Reports without touching the stored error, which a handler still finds as it was.
    void raise(qint32 code, const QString& text) { emit q->OnErrorOccur(code, masked(text)); }

    static qint32 outcome(const GatewayFailure& f) { return -std::abs(f.number); }

    void BuildURLs(const QString& server, const QString& uid, const QString& pwd) {
        const GatewayUrls u = GatewayUrls::build(server, uid, pwd);
        m_sLogonURL = u.logon;
        m_sSubmitURL = u.submit;
        m_sMOMsgURL = u.moMsg;
        m_sExitURL = u.exit;
    }

    void SetMOTimer(bool enabled) {
        m_oTimer->setInterval(MOPollIntervalMs);
        if (!enabled)
            m_oTimer->stop();
        else if (!m_oTimer->isActive())
            m_oTimer->start();
    }

    HttpFetcher::Reply get(const QString& url) {
        ahead.settle(); // one request at a time on the one handle
        return fetch ? fetch(url.toUtf8()) : http.get(url.toUtf8());
    }

    ReplyDocument load(const QString& url) {
        const HttpFetcher::Reply reply = get(url);
        return ReplyDocument::parse(reply.body, reply.charset);
    }

    /** As load, for replies that carry incoming messages: one that is not well-formed is
     * reported as it came and, where only its characters are at fault, read leniently. */
    ReplyDocument loadMessages(const HttpFetcher::Reply& reply) {
        ReplyDocument doc = [&] {
            try {
                return ReplyDocument::parse(reply.body, reply.charset);
            } catch (const GatewayFailure& f) {
                if (f.number < XmlErrorBase)
                    throw;
                emit q->OnIllFormedReply(reply.body, f.description);
                const auto text = LenientReply::repaired(reply.body, reply.charset);
                if (!text)
                    throw;
                try {
                    return ReplyDocument::parse(*text, QByteArrayLiteral("UTF-8"));
                } catch (const GatewayFailure&) {
                    throw f; // the reply's own fault, not the repair's
                }
            }
        }();
        doc.requireGatewayShape();
        return doc;
    }

    qint32 Logout() {
        Busy guard(*this);
        if (m_bLogon) {
            // Cleared before the request goes out: a handler that calls Logout again finds nothing
            // to do. The client counts as logged off even if the request fails.
            m_bLogon = false;
            SetMOTimer(false);
            try {
                load(m_sExitURL); // only a failure to load it matters
            } catch (const GatewayFailure& f) {
                SetErrorInfo(outcome(f), QStringLiteral("Logout 发生异常！") + f.description);
            }
        }
        return 0;
    }

    qint32 Logon(const QString& sUID, const QString& sPWD, const QString& sServer) {
        Busy guard(*this);
        qint32 result = -1;
        QString text;
        SetErrorInfo(-1, UnknownError);
        masked.add(sPWD);
        BuildURLs(sServer, sUID, sPWD);
        Logout();
        try {
            const GatewayAnswer a = SubmitRules::readResult(get(m_sLogonURL));
            result = static_cast<qint32>(a.result); // a log-on's number is 32-bit
            text = a.text;
            if (result >= 0) {
                m_bLogon = true;
                SetMOTimer(m_bAutoMOCheck);
            }
        } catch (const GatewayFailure& f) {
            const GatewayAnswer a = SubmitRules::logonFailed(f);
            result = static_cast<qint32>(a.result);
            text = a.text;
        }
        SetErrorInfo(result, text);
        return result;
    }

    qint64 SubmitMsg(qint64 iMsgID, const QString& sDesAddr, const QString& sContent,
                     const QString& sExtAddr) {
        Busy guard(*this);
        SetErrorInfo(-1, UnknownError);
        GatewayAnswer a;
        const SubmitAhead::Message m{iMsgID, sDesAddr, sContent, sExtAddr};
        // Sent already, perhaps under the previous log-on: never asked a second time.
        const bool sent = ahead.sent(m);
        const SubmitRules::Prepared p = sent ? SubmitRules::Prepared{} : prepare(m);
        if (p.rejected) {
            a = *p.rejected;
        } else if (sent) {
            a = ahead.take(); // read once, on the transfer thread
        } else {
            try {
                a = SubmitRules::readSubmitResult(get(p.url));
            } catch (const GatewayFailure& f) {
                a = SubmitRules::submitFailed(f);
            }
        }
        for (const GatewayAnswer::Event& e : a.before)
            raise(e.iErrNum, e.sErrMsg);
        SetErrorInfo(a.result, a.text);
        return a.result;
    }

    // Records no error and raises no signal: on false, whether for a refused address or for lack
    // of room, the caller still gets the result from SubmitMsg. A prepared request is used up
    // either way.
    bool SubmitMsgAhead(const SubmitAhead::Message& m) {
        const SubmitRules::Prepared p = prepare(m);
        if (p.rejected)
            return false; // answered without a request anyway
        return ahead.send(m, p.url);
    }

    /** The messages of one poll as they are read. */
    struct MOList {
        MOList(QByteArray reply, qint32 count) : body(std::move(reply)), announced(count) {}
        QByteArray body;
        qint32 announced;
        QVector<MOMsg> pending; ///< read and not handed out as events, in reply order
        int unreadable = 0;
        int firstUnreadable = 0; ///< 1-based
        QString why;             ///< of the first: "TAG: description"
    };

    /** One message element; throws GatewayFailure naming the tag it could not read. */
    static MOMsg readMessage(const ReplyDocument::Element& e) {
        const auto field = [&e](const char* tag) {
            try {
                return e.child(tag).text();
            } catch (const GatewayFailure& f) {
                throw GatewayFailure{f.number, QString::fromLatin1(tag) + QStringLiteral(": ") +
                                                   f.description};
            }
        };
        MOMsg m;
        m.ReceiveAddr = field("ReceiveAddr");
        m.SourceAddr = field("SourceAddr");
        m.Content = field("Content");
        m.ReceiveTime = field("ReceiveTime");
        const QString id = field("SvrID");
        try {
            m.SvrID = readMessageNumber(id);
        } catch (const GatewayFailure& f) {
            throw GatewayFailure{f.number, QStringLiteral("SvrID ") + id.trimmed().left(40) +
                                               QStringLiteral(": ") + f.description};
        }
        return m;
    }

    /**
     * Reads the announced messages, handing each out as an event (AutoMOCheck on) before the
     * next is read. One that cannot be read is passed over, so that those after it are not
     * lost with it, and the reply is reported once for keeping. Walked once, and records only
     * for elements that are there: a reply that announces a billion messages must not make us
     * allocate a billion records. Past the last element reading fails (object required), as it
     * always did.
     */
    void readMessages(const QList<ReplyDocument::Element>& list, MOList& l) {
        for (int k = 0; k < l.announced; ++k) {
            if (k >= list.size()) {
                reportUnreadable(l);
                throw GatewayFailure{ObjectRequiredError, QStringLiteral("object required")};
            }
            MOMsg m;
            try {
                m = readMessage(list[k]);
            } catch (const GatewayFailure& f) {
                if (l.unreadable++ == 0) {
                    l.firstUnreadable = k + 1;
                    l.why = f.description;
                }
                if (m_iMOMsgCount > 0)
                    --m_iMOMsgCount; // never handed out
                continue;
            }
            if (!m_bAutoMOCheck) {
                l.pending.append(m);
                continue;
            }
            if (m_iMOMsgCount > 0)
                --m_iMOMsgCount;
            emit q->OnReceiveMOMsg(m.ReceiveAddr, m.SourceAddr, m.Content, m.ReceiveTime, m.SvrID);
        }
        reportUnreadable(l);
    }

    void reportUnreadable(MOList& l) {
        if (l.unreadable == 0)
            return;
        const QString which =
            l.unreadable == 1
                ? QStringLiteral("message %1 of %2").arg(l.firstUnreadable).arg(l.announced)
                : QStringLiteral("%1 messages of %2, the first message %3")
                      .arg(l.unreadable)
                      .arg(l.announced)
                      .arg(l.firstUnreadable);
        const QString why = which + QStringLiteral(" cannot be read: ") + l.why;
        l.unreadable = 0; // reported once
        emit q->OnIllFormedReply(l.body, why);
    }

    /** The records left to hand out one by one (CheckMOMsg), in reply order. */
    void settle(const MOList& l) {
        m_aMOMsg = QVector<MOMsg>(l.pending.rbegin(), l.pending.rend());
        m_iMOMsgCount = static_cast<qint32>(m_aMOMsg.size());
    }

    qint32 GetMOMsg() {
        Busy guard(*this);
        polling = true;
        struct PollEnd {
            bool& flag;
            ~PollEnd() { flag = false; }
        } pollEnd{polling};

        qint32 result = -1;
        QString text;
        SetErrorInfo(-1, UnknownError);
        raise(0, QStringLiteral("检测上行短消息..."));
        std::optional<MOList> listing;
        try {
            const HttpFetcher::Reply reply = get(m_sMOMsgURL);
            const ReplyDocument doc = loadMessages(reply);
            const ReplyDocument::Element root = doc.root();
            const qint32 n = readLeadingNumber(root.child(0).text());
            text = root.child(1).text();
            result = n;
            if (n > 0) {
                m_iMOMsgCount = n;
                emit q->OnNewMOMsg(n);
                m_aMOMsg.clear();
                listing.emplace(reply.body, n);
                readMessages(root.child(2).children(), *listing);
                settle(*listing);
            } else if (n < 0) {
                raise(n, QStringLiteral("返回") + QString::number(n) + QStringLiteral("，") + text);
            } else {
                raise(0, QStringLiteral("返回0，没有新上行短消息！"));
            }
        } catch (const GatewayFailure& f) {
            if (listing)
                settle(*listing); // hand out only the records actually read
            result = outcome(f);
            text = QStringLiteral("GetMOMsg 发生异常！") + f.description;
            raise(result, QStringLiteral("GetMOMsg 调用异常！") + f.description);
        }
        SetErrorInfo(result, text);
        return result;
    }

    /** Seconds after midnight, worked out exactly and only then held in single precision. */
    float secondsAfterMidnight() const {
        return static_cast<float>(clock.now().time().msecsSinceStartOfDay() / 1000.0);
    }

    /** One CheckMOMsg step; `out` gets a record when one is handed out. */
    qint32 CheckMOMsg(float& lastCheck, MOMsg& out, bool& handedOut) {
        qint32 result = 0;
        handedOut = false;
        if (m_iMOMsgCount <= 0) {
            const float now = secondsAfterMidnight();
            // Negative once midnight has passed: a last poll at 86398 and a call at 3 give -86395,
            // which counts as due.
            const float elapsed = now - lastCheck;
            // A poll already under way (a host handler pumped events) is not started again.
            if ((elapsed < 0 || elapsed >= 6.0f) && !polling) {
                // Noted before polling, so a failed poll also uses up the six seconds.
                lastCheck = now;
                result = GetMOMsg();
            }
        }
        if (m_iMOMsgCount > 0) {
            // The result includes the record handed out now: with three waiting it returns 3 and
            // leaves 2.
            result = m_iMOMsgCount;
            --m_iMOMsgCount;
            // A count beyond the stored records yields an empty record rather than a read past the
            // end.
            out = m_iMOMsgCount < m_aMOMsg.size() ? m_aMOMsg[m_iMOMsgCount] : MOMsg();
            handedOut = true;
        }
        return result;
    }

    void onTick() {
        // A tick that lands inside one of our own operations skips its poll.
        if (busy > 0)
            return;
        GetMOMsg();
    }
};

coSMSClient::coSMSClient(const Clock& clock, QObject* parent)
    : QObject(parent), d(new Impl(this, clock)) {
    d->m_oTimer = new QTimer(this);
    d->m_oTimer->setObjectName(QStringLiteral("Timer"));
    d->m_oTimer->setInterval(MOPollIntervalMs);
    connect(d->m_oTimer, &QTimer::timeout, this, [this] { d->onTick(); });
    // Only notes the wish, as nobody is logged on yet; Logon starts the timer.
    setAutoMOCheck(true);
}

coSMSClient::coSMSClient(const Clock& clock, Fetch fetch, QObject* parent)
    : coSMSClient(clock, parent) {
    d->fetch = std::move(fetch);
}

coSMSClient::~coSMSClient() {
    // Needs Impl and the timer intact, since it may send the exit request and raise an error
    // signal. The timer, a child of this object, outlives `d` and must be stopped before `d` goes.
    d->Logout();
    d->m_oTimer->stop();
    delete d;
}

qint64 coSMSClient::ErrNum() const {
    return d->m_iErrNum;
}
QString coSMSClient::ErrMsg() const {
    return d->m_sErrMsg;
}
bool coSMSClient::AutoMOCheck() const {
    return d->m_bAutoMOCheck;
}

void coSMSClient::setAutoMOCheck(bool New_Value) {
    // Kept while logged off too, and applied at the next successful Logon.
    d->m_bAutoMOCheck = New_Value;
    if (d->m_bLogon)
        d->SetMOTimer(New_Value);
}

qint32 coSMSClient::MOMsgCount() const {
    return d->m_iMOMsgCount;
}

qint32 coSMSClient::CheckMOMsg(QString& sReceiveAddr, QString& sSourceAddr, QString& sContent,
                               QString& sReceiveTime, qint64& iSvrID) {
    MOMsg m;
    bool handedOut = false;
    const qint32 result = d->CheckMOMsg(d->fLastCheck, m, handedOut);
    if (handedOut) {
        sReceiveAddr = m.ReceiveAddr;
        sSourceAddr = m.SourceAddr;
        sContent = m.Content;
        sReceiveTime = m.ReceiveTime;
        iSvrID = m.SvrID;
    }
    return result;
}

qint32 coSMSClient::CheckMOMsg_VBS(QVariant& sReceiveAddr, QVariant& sSourceAddr,
                                   QVariant& sContent, QVariant& dReceiveTime, QVariant& iSvrID) {
    MOMsg m;
    bool handedOut = false;
    const qint32 result = d->CheckMOMsg(d->fLastCheckVBS, m, handedOut);
    if (handedOut) {
        sReceiveAddr = QVariant(m.ReceiveAddr);
        sSourceAddr = QVariant(m.SourceAddr);
        sContent = QVariant(m.Content);
        dReceiveTime = QVariant(m.ReceiveTime);
        // A 32-bit variant as designed while the number fits one.
        iSvrID = m.SvrID == static_cast<qint32>(m.SvrID) ? QVariant(static_cast<qint32>(m.SvrID))
                                                         : QVariant(m.SvrID);
    }
    return result;
}

qint64 coSMSClient::SubmitMsg(qint64 iMsgID, const QString& sDesAddr, const QString& sContent,
                              const QString& sExtAddr) {
    return d->SubmitMsg(iMsgID, sDesAddr, sContent, sExtAddr);
}

bool coSMSClient::SubmitMsgAhead(qint64 iMsgID, const QString& sDesAddr, const QString& sContent,
                                 const QString& sExtAddr) {
    return d->SubmitMsgAhead({iMsgID, sDesAddr, sContent, sExtAddr});
}

void coSMSClient::setAheadAnswerHook(std::function<void(qint64 iMsgID, qint64 rc)> hook) {
    d->ahead.setAnswerHook(std::move(hook));
}

bool coSMSClient::WithdrawAhead(qint64 iMsgID, const QString& sDesAddr, const QString& sContent,
                                const QString& sExtAddr) {
    // Matches on all four values, so they must be the same as those given to SubmitMsgAhead.
    return d->ahead.withdraw({iMsgID, sDesAddr, sContent, sExtAddr});
}

void coSMSClient::PrepareSubmit(qint64 iMsgID, const QString& sDesAddr, const QString& sContent,
                                const QString& sExtAddr) {
    const SubmitAhead::Message m{iMsgID, sDesAddr, sContent, sExtAddr};
    // A refusal is kept as well, and SubmitMsg then reports it without checking again. Useful only
    // after Logon, as the submit address must still match.
    d->prepared =
        Impl::Prepared{m, d->m_sSubmitURL,
                       SubmitRules::prepare(d->m_sSubmitURL, iMsgID, sDesAddr, sContent, sExtAddr)};
}

qint32 coSMSClient::Logon(const QString& sUID, const QString& sPWD, const QString& sServer) {
    return d->Logon(sUID, sPWD, sServer);
}

qint32 coSMSClient::Logout() {
    return d->Logout();
}

bool coSMSClient::isMOTimerActive() const {
    return d->m_oTimer->isActive();
}
int coSMSClient::moTimerInterval() const {
    return d->m_oTimer->interval();
}

void coSMSClient::setRequestTimeouts(int connectMs, int totalMs) {
    d->ahead.settle(); // the handle is the transfer thread's until its answer is in
    d->http.setTimeouts(connectMs, totalMs);
}

void coSMSClient::setFetch(Fetch fetch) {
    // `ahead` refers to this member, so the change also applies to requests sent ahead from now
    // on.
    d->fetch = std::move(fetch);
}

void coSMSClient::setCAFile(const QString& path) {
    // Waits for the transfer thread to finish with the handle before changing it.
    d->ahead.settle();
    d->http.setCAFile(QFile::encodeName(path));
}
