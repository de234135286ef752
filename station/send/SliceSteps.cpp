#include "SliceSteps.h"

#include "ClaimSql.h"
#include "SendPassHost.h"
#include "common/Clock.h"
#include "gateway/SubmitRules.h"
#include "store/Connection.h"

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

void SliceSteps::logSubmission(const ClaimedRow& row, qint32 rc, const QString& errorText) {
    m_host.sendLog(QStringLiteral("提交短信到短信网关；手机号码：") + row.sDesAddr +
                   QStringLiteral("；返回：") + QString::number(rc) + u',' + errorText);
}
