#pragma once

#include "store/MessageSchema.h"
#include "store/ReconnectPacer.h"
#include "store/ServerTraits.h"
#include "store/StoreFileIdentity.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class Clock;
class Connection;
class PartHost;
struct ProgramPaths;

/**
 * The station's one database connection through its life: the settings it opens with, the
 * tables and indexes an embedded store lacks, the store file watched under it, the pace of the
 * tries after a loss, and its end. The other parts reach the store through it.
 */
class StoreLink {
public:
    /** `opened` hears each connection once it is open, before the line that says so: what
     * waited for the store goes in then. */
    StoreLink(PartHost& host, const Clock& clock, const ProgramPaths& paths,
              std::function<void()> opened);
    ~StoreLink();

    /** Opens a new connection, logging as the reconnection pace says; sets connected(). */
    void ConnectDB();
    /** The store's share of DisconnectDB: the connection dropped without a close (nothing
     * uncommitted is kept). The settings it was opened with stay: a reconnection after a loss
     * opens the same store whatever the file says meanwhile, never a default one because the
     * file could not be read. */
    void DisconnectDB();
    /** The connection string of the open connection, passwords in clear: for a second
     * connection of the station's own to the same store (the insert listener). */
    const QString& connectString() const { return m_sConnStr; }
    /** The next ConnectDB reads the connection settings again (a reload, the settings dialog). */
    void forgetConnStr();

    /** The open connection; throws DbError when there is none. */
    Connection& conn();
    bool isOpen() const;
    /** The engine behind the connection; Unknown without one. */
    SchemaKind engine() const;
    /** The first column of a query's first row; throws DbError. */
    QVariant value(const QString& sql);
    /** Runs a statement whose failure the caller leaves to a later tick or command (the
     * designed upkeep and table commands report none); false when it failed. */
    bool tryExecute(const QString& sql);

    bool connected() const { return m_bDBConnected; }
    bool configured() const { return m_bDBConfigured; }
    int dbType() const { return m_iDBType; }
    /** [Database] BatchSize as read at the last connection. */
    int batchSize() const { return m_batchSize; }
    /** The database settings of the last connection, for a reload to compare. */
    const QString& startedOn() const { return m_startedOn; }
    /** Empty while the embedded store's name leads to the file opened; else what happened. */
    QString fileChange() const { return m_storeFile.change(); }
    ReconnectPacer& pacer() { return m_pacer; }
    /** What the server of the open connection said of itself when it was opened. */
    const ServerTraits& server() const { return m_server; }

private:
    QString GetConnStr();
    /** Opens m_objConn with the session settings; true when it created the tables. Throws. */
    bool open();
    /** Adds the bundled schema's indexes that the connected store lacks (diagnostics only). */
    void addMissingIndexes();
    void reportFailure(QString reason);
    /** After a connection: one line when it reached another host than the last one did. */
    void noteFailover();

    PartHost& m_host;
    const Clock& m_clock;
    const ProgramPaths& m_paths;
    const std::function<void()> m_opened;

    std::unique_ptr<Connection> m_objConn;
    /** The embedded store's file as the connection opened it. */
    StoreFileIdentity m_storeFile;
    ReconnectPacer m_pacer;
    QString m_sConnStr;
    int m_iDBType = 0;
    int m_batchSize = 0;
    bool m_bDBConnected = false;
    bool m_bDBConfigured = false;
    QString m_startedOn;
    ServerTraits m_server;
    /** The host the last connection reached, as the server named itself. */
    QString m_lastServerAddress;
};
