#pragma once

#include <QString>
#include <QVariant>

/**
 * What the database settings dialog needs of a database: the connection test and, for the SQL
 * Server steps, one connection it can reopen, run statements on and probe for tables. Small so a
 * test can put a recording connection in its place (there is no SQL Server to talk to here).
 * Nothing here throws; failures are false.
 */
class SetupConnection {
public:
    virtual ~SetupConnection() = default;

    /** Opens and closes a connection built from the candidate settings (coConfig's rules). */
    virtual bool PreviewDBConnect(int iDBType, const QString& sDatabase, const QString& sServer,
                                  const QString& sUID, const QString& sPWD) = 0;
    /** Releases the connection held, then opens a new one with the string. */
    virtual bool OpenConnection(const QString& connectionString) = 0;
    /** Releases the connection held, if any. */
    virtual void ReleaseConnection() = 0;
    /** Runs one statement on the open connection; no records expected. */
    virtual bool ExecuteSQL(const QString& sql) = 0;
    /** Opens and closes a read-only result over the bare table. */
    virtual bool TableExists(const QString& table) = 0;
    /** Opens a read-only result of `sql`, reads the first field of its first row, closes it. */
    virtual bool QueryFirstField(const QString& sql, QVariant& value) = 0;
};
