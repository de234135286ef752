#pragma once

#include "store/Connection.h"

#include <QString>

/** Rows of MTSMS, MsgIDs 1..rows, inserted in one transaction so every station sees them at once.
 */
inline void insertRows(Connection& c, int rows) {
    c.BeginTrans();
    for (int done = 0; done < rows;) {
        QString sql = QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES ");
        for (int i = 0; i < 250 && done < rows; ++i, ++done)
            sql += (i ? QStringLiteral(",") : QString()) +
                   QStringLiteral("('138%1','m%1')").arg(done, 8, 10, QChar(u'0'));
        c.Execute(sql);
    }
    c.CommitTrans();
}
