#include "SliceSteps.h"

#include "ClaimSql.h"
#include "SendPassHost.h"
#include "common/Clock.h"
#include "gateway/SubmitRules.h"
#include "store/Connection.h"
#include "store/DbError.h"
#include "store/DispatcherSql.h"

#include <limits>

bool SliceSteps::claimTooOld(const ClaimedRow& row) const {
    return row.claimedAt.secsTo(m_clock.now()) >= MaxClaimWaitSecs;
}

int SliceSteps::giveBack(const QVector<ClaimedRow>& rows, qsizetype first, qsizetype last) {
    QVector<qint64> ids;
    for (qsizetype j = first; j < (last < 0 ? rows.size() : last); ++j)
        ids.append(rows[j].iMsgID);
    if (!ids.isEmpty())
        m_host.sendConnection().Execute(ClaimSql::releaseClaims(ids));
    return static_cast<int>(ids.size());
}

bool SliceSteps::refusedHere(const ClaimedRow& row) {
    return SubmitRules::prepare(QString(), row.iMsgID, row.sDesAddr, row.sContent, row.sExtAddr)
        .rejected.has_value();
}

bool SliceSteps::recorded(const ClaimedRow& row, qint64 rc) {
    return rc >= 0 || refusedHere(row) || SubmitRules::refusedAsTooLong(rc);
}

void SliceSteps::logSubmission(const ClaimedRow& row, qint64 rc, const QString& errorText) {
    m_host.sendLog(QStringLiteral("提交短信到短信网关；手机号码：") + row.sDesAddr +
                   QStringLiteral("；返回：") + QString::number(rc) + u',' + errorText);
    if (rc <= std::numeric_limits<qint32>::max())
        return;
    SchemaKind engine = SchemaKind::Unknown; // without a connection: as narrow as any
    try {
        engine = m_host.sendConnection().engine();
    } catch (const DbError&) {
    }
    const qint64 largest = DispatcherSql::largestSvrID(engine);
    if (rc > largest)
        m_host.sendLog(QStringLiteral("短信网关的编号%1超出数据库SvrID列的范围（最大%2）：MsgID=%3"
                                      "记为已发送，SvrID记为0")
                           .arg(rc)
                           .arg(largest)
                           .arg(row.iMsgID));
}
