#pragma once

#include <QtGlobal>
#include <memory>

class Connection;
class QSqlQuery;
struct sqlite3_stmt;

/**
 * A cheap look, on the station's own connection, at the newest pending row: the highest pending
 * MsgID, which an insert raises. On SQLite the file's change counter (PRAGMA data_version, which
 * only other connections' commits move) is read first, so that a store nobody writes to costs
 * one tiny statement a look and the tables are read only after a change. Every failure throws
 * DbError. Lives no longer than the connection.
 */
class PendingProbe {
public:
    explicit PendingProbe(Connection& connection);
    ~PendingProbe();
    PendingProbe(const PendingProbe&) = delete;
    PendingProbe& operator=(const PendingProbe&) = delete;

    /** The highest MsgID of a pending row; 0 when none is pending. */
    qint64 newestPending();

private:
    qint64 readNewest();

    Connection& m_connection;
    /** SQLite only: PRAGMA data_version on the connection's own handle, prepared once. The look
     * comes every few milliseconds, and through QSqlQuery it cost a whole per cent of a core. */
    sqlite3_stmt* m_dataVersion = nullptr;
    std::unique_ptr<QSqlQuery> m_newest;
    qint64 m_version = -1;
    qint64 m_lastNewest = 0;
};
