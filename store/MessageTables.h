#pragma once

#include <QString>
#include <QStringList>

/** Codes of MTSMS.CurrStatu, shared by every statement that reads or writes them. */
namespace MsgStatus {
inline constexpr int Claimed = -1;
inline constexpr int Pending = 0;
inline constexpr int Sent = 1;
inline constexpr int Refused = 2;
inline constexpr int TimedOut = 3;
inline constexpr int Expired = 4;
inline constexpr int Cancelled = 5;

/** The classes are ranges: pending below 1 (0 and the claimed -1), sent 1, failed above 1. */
inline constexpr bool isPending(int code) {
    return code < Sent;
}
inline constexpr bool isSent(int code) {
    return code == Sent;
}
inline constexpr bool isFailed(int code) {
    return code > Sent;
}
/** Archiving takes every finished row: codes 1 to 5. */
inline constexpr bool isFinished(int code) {
    return code > Pending;
}
} // namespace MsgStatus

/** The three table names, as every statement spells them. */
namespace MessageTables {
inline const QString MTSMS = QStringLiteral("MTSMS");
inline const QString MTSMS_HIS = QStringLiteral("MTSMS_HIS");
inline const QString MOSMS = QStringLiteral("MOSMS");

/** SQL Server creation statements: a guard line ending in a blank, CR LF, the CREATE TABLE. */
QString sqlServerCreateMTSMS();
QString sqlServerCreateMTSMS_HIS();
QString sqlServerCreateMOSMS();
/**
 * SQL Server's indexes for the claim, the counters and today's incoming messages, each guarded
 * like the tables: a filtered index of the pending rows, CurrStatu, MOSMS.ReceiveTime.
 */
QStringList sqlServerCreateIndexStatements();
/** The three tables in the order MTSMS, MTSMS_HIS, MOSMS, then their indexes. */
QStringList sqlServerCreateStatements();
} // namespace MessageTables
