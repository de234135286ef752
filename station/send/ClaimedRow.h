#pragma once

#include <QDateTime>
#include <QString>

/** One MTSMS row a send pass holds, as it goes to the gateway. */
struct ClaimedRow {
    qint64 iMsgID = 0;
    QString sDesAddr; ///< NULL read as empty text
    QString sContent;
    QString sExtAddr; ///< SourceAddr, NULL read as empty text
    QDateTime claimedAt;
};
