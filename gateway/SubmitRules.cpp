#include "SubmitRules.h"

#include "GatewayFailure.h"
#include "GatewayUrls.h"
#include "IsValidAddr.h"
#include "LeadingNumber.h"
#include "ReplyDocument.h"

#include <cstdlib>

namespace SubmitRules {

namespace {
qint32 outcome(const GatewayFailure& f) {
    // 300004 and -300004 both give -300004: a failure never comes out as a positive result.
    return -std::abs(f.number);
}
} // namespace

QString trimBlanks(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

Prepared prepare(const QString& submitBase, qint64 iMsgID, const QString& sDesAddr,
                 const QString& sContent, const QString& sExtAddr) {
    Prepared p;
    const QString desAddr = trimBlanks(sDesAddr);
    if (!IsValidAddr(desAddr)) {
        p.rejected = GatewayAnswer{-2, QStringLiteral("目标地址错误！"), {}};
        return p;
    }
    const QString extAddr = trimBlanks(sExtAddr);
    // The added digit lets an empty extension be checked as "0"; the URL gets the extension
    // without it.
    if (!IsValidAddr(extAddr + QLatin1Char('0'))) {
        p.rejected = GatewayAnswer{-3, QStringLiteral("扩展地址错误！"), {}};
        return p;
    }
    p.url = GatewayUrls::submitAddress(submitBase, iMsgID, desAddr, extAddr, sContent);
    return p;
}

ReplyDocument readReply(const HttpFetcher::Reply& reply) {
    ReplyDocument doc = ReplyDocument::parse(reply.body, reply.charset);
    doc.requireGatewayShape();
    return doc;
}

namespace {
template <typename ReadNumber>
GatewayAnswer read(const HttpFetcher::Reply& reply, ReadNumber number) {
    const ReplyDocument doc = readReply(reply);
    const ReplyDocument::Element root = doc.root();
    GatewayAnswer a;
    a.result = number(root.child(0).text());
    a.text = root.child(1).text();
    return a;
}
} // namespace

GatewayAnswer readResult(const HttpFetcher::Reply& reply) {
    return read(reply, readLeadingNumber);
}

GatewayAnswer readSubmitResult(const HttpFetcher::Reply& reply) {
    return read(reply, readMessageNumber);
}

bool refusedAsTooLong(qint64 rc) {
    return rc == -(HttpErrorBase + 414);
}

GatewayAnswer submitFailed(const GatewayFailure& f) {
    GatewayAnswer a;
    const qint32 number = outcome(f);
    a.result = number;
    a.text = QStringLiteral("SubmitMsg 发生异常！") + f.description;
    a.before.append({number, QStringLiteral("SubmitMsg 调用异常！") + f.description});
    return a;
}

GatewayAnswer logonFailed(const GatewayFailure& f) {
    GatewayAnswer a;
    a.result = outcome(f);
    a.text = QStringLiteral("Logon 发生异常！") + f.description;
    return a;
}

} // namespace SubmitRules
