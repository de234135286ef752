#include "SubmitAhead.h"

bool SubmitAhead::send(const Message& m, const QString& url) {
    if (m_sent)
        return false;
    Sent s{m, false, {}, {}};
    try {
        if (m_fetch) {
            s.answered = true;
            s.reply = m_fetch(url.toUtf8());
        } else {
            m_http.start(url.toUtf8());
        }
    } catch (const GatewayFailure& f) {
        s.answered = true;
        s.failure = f;
    }
    m_sent = std::move(s);
    return true;
}

void SubmitAhead::settle() {
    if (!m_sent || m_sent->answered)
        return;
    m_sent->answered = true;
    try {
        m_sent->reply = m_http.wait();
    } catch (const GatewayFailure& f) {
        m_sent->failure = f;
    }
}

HttpFetcher::Reply SubmitAhead::take() {
    settle();
    Sent s = std::move(*m_sent);
    m_sent.reset();
    if (s.failure)
        throw *s.failure;
    return std::move(s.reply);
}
