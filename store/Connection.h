#pragma once

#include "ConnectionString.h"
#include "MessageSchema.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class Clock;

/**
 * One database connection. Every failure throws DbError. Releasing the object closes the
 * connection; a transaction still open then is rolled back, never committed.
 */
class Connection {
public:
    /** Relative SQLite files resolve against programFolder. */
    explicit Connection(QString programFolder = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Open(const QString& connectionString);
    /** Runs one statement; values from outside go in `params`, bound to its '?' placeholders. */
    void Execute(const QString& sql, const QVariantList& params = {});
    /**
     * Execute for a statement that runs again and again with other values (a result per row
     * of the send pass): prepared once per connection and kept, so the database does not parse
     * it anew for every row.
     */
    /** Returns the rows it changed, -1 where the driver cannot tell. */
    int ExecuteRepeated(const QString& sql, const QVariantList& params);
    void BeginTrans();
    /**
     * A transaction that holds the write lock from its first statement. On SQLite this is
     * BEGIN IMMEDIATE, so two stations on one file wait for each other instead of failing when
     * a reader turns writer; elsewhere the same as BeginTrans.
     */
    void BeginWriteTrans();
    void CommitTrans();
    /** Ends the open transaction without its changes (nothing when none is open). */
    void RollbackTrans();
    void Close();

    bool isOpen() const;
    QSqlDatabase database() const;

    /**
     * Longest a server may leave one operation unanswered before the connection is cut and the
     * operation fails with the driver's text (0: no bound). Applies to servers, not to SQLite.
     */
    void setStatementTimeoutMs(int ms) { m_statementMs = ms; }
    int statementTimeoutMs() const { return m_statementMs; }

    /** The clock behind SQLite's Now() and GetDate(); null means the system clock. */
    void setClock(const Clock* clock) { m_clock = clock; }
    /** True whenever the embedded SQLite engine serves the connection: the SQLite3 driver's
     * string, and the Access kind's file where no Access ODBC driver is registered. */
    bool isSQLite() const { return m_sqlite; }
    /**
     * The engine behind the open connection: from the connection string's driver, else asked
     * of the server; Unknown where neither tells (an Access or other ODBC driver).
     */
    SchemaKind engine() const { return m_engine; }
    /** True when the embedded engine serves the Access kind's file (see AccessFile). */
    bool servesAccessFile() const { return m_servesAccessFile; }
    /** A failure's text as the caller may show it: passwords of this connection masked. */
    QString masked(const QString& text) const;
    /** Runs one statement with bound `params` and hands back its result; throws DbError. */
    QSqlQuery run(const QString& sql, const QVariantList& params) const;

    /** Throws DbError with `text` masked, or a fixed text when the driver gave none. */
    [[noreturn]] void fail(const QString& text, const QString& nativeCode = {}) const;

private:
    /** The items of a trimmed connection string, its passwords noted for masked(); throws. */
    QList<ConnectionStringItem> readItems(const QString& text);
    /** The file the embedded engine opens, resolved against the program folder; throws. */
    QString sqliteFile(const QList<ConnectionStringItem>& items,
                       const std::optional<QString>& accessFile) const;
    /** Opens `db` and readies it for this program's statements; the failure's text, or empty. */
    QString openDatabase(QSqlDatabase& db, const QList<ConnectionStringItem>& items);
    /** Date functions, WAL; the failure's text, or empty. */
    QString prepareSqlite(QSqlDatabase& db) const;

    /** Parameters as this driver takes them without damage (see m_textAsBytes). */
    QVariantList bindable(const QVariantList& params) const;

    QString m_programFolder;
    QString m_name;
    bool m_inTransaction = false;
    bool m_sqlite = false;
    SchemaKind m_engine = SchemaKind::Unknown;
    int m_statementMs;
    /** The sockets the driver opened for this connection (none for SQLite). */
    std::vector<int> m_sockets;
    /** The Access kind's file on the embedded engine: its statements' #date# literals are
     * rewritten. */
    bool m_servesAccessFile = false;
    /** MariaDB's ODBC driver keeps the NUL that QODBC sends behind a bound text; UTF-8 bytes arrive
     * intact. */
    bool m_textAsBytes = false;
    const Clock* m_clock = nullptr;
    QStringList m_secrets;
    /** Statements of ExecuteRepeated, prepared on this connection. */
    std::map<QString, std::unique_ptr<QSqlQuery>> m_repeated;
};
