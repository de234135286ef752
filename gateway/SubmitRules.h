#pragma once

#include "HttpFetcher.h"
#include "ReplyDocument.h"

#include <QString>
#include <QVector>
#include <optional>

struct GatewayFailure;

/** What one gateway operation came to: its result, its text, and the events it raises. */
struct GatewayAnswer {
    struct Event {
        qint32 iErrNum = 0;
        QString sErrMsg;
    };
    /** 64-bit: a submit's result is the gateway's number for the message (readSubmitResult). */
    qint64 result = -1;
    QString text;
    /** OnErrorOccur reports raised before the result is recorded (an exception's first one). */
    QVector<Event> before;
};

/**
 * The rules of the Submit and Logon exchanges, shared by the gateway client and the session
 * pool so both read the same reply the same way: the address checks, the request address, and
 * how a reply or a failure becomes the result and its text. Texts are not masked here.
 */
namespace SubmitRules {

/** A submit ready to be sent, or answered already because an address was refused. */
struct Prepared {
    std::optional<GatewayAnswer> rejected; ///< -2 or -3: nothing may be sent
    QString url;
};

Prepared prepare(const QString& submitBase, qint64 iMsgID, const QString& sDesAddr,
                 const QString& sContent, const QString& sExtAddr);

/** A reply parsed and checked to be the gateway's (ReplyDocument::requireGatewayShape).
 *  Throws GatewayFailure. */
ReplyDocument readReply(const HttpFetcher::Reply& reply);

/** A log-on's reply: the number in child 0 (32-bit) and the text of child 1. Throws
 *  GatewayFailure. */
GatewayAnswer readResult(const HttpFetcher::Reply& reply);
/** A submit's reply: as readResult, the number read to the gateway's width
 *  (readMessageNumber). */
GatewayAnswer readSubmitResult(const HttpFetcher::Reply& reply);

/**
 * A submit whose request the gateway's server refused as too long (HTTP 414: the content does
 * not fit a request address): no later try of the same row would fare otherwise.
 */
bool refusedAsTooLong(qint64 rc);

/** A submit whose request or reply failed. */
GatewayAnswer submitFailed(const GatewayFailure& failure);

/** A log-on whose request or reply failed. */
GatewayAnswer logonFailed(const GatewayFailure& failure);

/** Blanks only: a tab, line break or wide space left around an address makes it invalid. */
QString trimBlanks(const QString& text);

} // namespace SubmitRules
