/*
 * Opens, prepares and drops the station's database connection. A try asks the pacer how much to
 * log, opens the connection with its session settings, adds missing tables and indexes, and only
 * then lets the waiting work run and tells the observer. The connection string is kept from one
 * try to the next until it is forgotten, while the batch size is read afresh each time. Other
 * parts get the connection by a call that throws when none is open.
 */
#include "StoreLink.h"

#include "DispatcherObserver.h"
#include "PartHost.h"
#include "common/Clock.h"
#include "station/send/SendPass.h"
#include "store/ConfigKeys.h"
#include "store/ConfigNumber.h"
#include "store/Connection.h"
#include "store/DbError.h"
#include "store/DispatcherSql.h"
#include "store/EmbeddedTables.h"
#include "store/Recordset.h"
#include "store/SettingsSnapshot.h"
#include "store/coConfig.h"

#include <exception>

StoreLink::StoreLink(PartHost& host, const Clock& clock, const ProgramPaths& paths,
                     std::function<void()> opened)
    : m_host(host), m_clock(clock), m_paths(paths), m_opened(std::move(opened)) {}

StoreLink::~StoreLink() = default;

void StoreLink::ConnectDB() {
    m_bDBConnected = false;
    using TryLog = ReconnectPacer::TryLog;
    const TryLog shown = m_pacer.tryLog(m_clock.now());
    if (shown == TryLog::Shown)
        m_host.logLine(QStringLiteral("正在连接数据库......"));
    // The log line runs pending events, so the close may have begun meanwhile; no connection is
    // opened then.
    if (m_host.closing())
        return;
    bool tablesCreated = false; // the first run on an embedded store
    QString reason;
    try {
        tablesCreated = open();
        m_bDBConnected = true;
    } catch (const std::exception& e) {
        reason = failureText(e);
        if (shown == TryLog::Shown)
            m_host.diagnostic(QStringLiteral("database connection failed: ") + reason);
    }
    if (!m_bDBConnected) {
        // Quiet failures count for the pace as well; only their log line and diagnostic are left
        // out.
        m_pacer.connectFailed();
        if (shown == TryLog::Shown)
            reportFailure(reason);
        return;
    }
    m_pacer.connected();
    // The try began without a line. Now that it has succeeded, the line is made up for, so that
    // the log still shows the attempt before its result.
    if (shown == TryLog::QuietUnlessConnected)
        m_host.logLine(QStringLiteral("正在连接数据库......"));
    if (tablesCreated)
        m_host.logLine(QStringLiteral("数据表不存在，已在") + m_objConn->database().databaseName() +
                       QStringLiteral("中创建数据表MTSMS、MTSMS_HIS和MOSMS！"));
    addMissingIndexes();
    if (m_objConn->isSQLite())
        m_storeFile.remember(m_objConn->database().databaseName());
    m_opened();
    if (shown != TryLog::Quiet)
        m_host.logLine(QStringLiteral("数据库已连接!"));
    noteFailover();
    m_host.observer().databaseConnected(true);
}

// An empty address neither logs nor replaces the remembered one. If the connections report A, then
// nothing, then B, the third is compared with A and logged; the very first has nothing to be
// compared with.
void StoreLink::noteFailover() {
    // A string naming several hosts reached another one than last time: a failover, said once.
    if (!m_lastServerAddress.isEmpty() && !m_server.address.isEmpty() &&
        m_server.address != m_lastServerAddress)
        m_host.logLine(QStringLiteral("数据库已切换到") + m_server.address + u'！');
    if (!m_server.address.isEmpty())
        m_lastServerAddress = m_server.address;
}

bool StoreLink::open() {
    // Read only when empty, so a reconnection uses the string of the earlier one. The settings
    // snapshot is taken in the same step and thus describes the settings this string came from.
    if (m_sConnStr.isEmpty()) {
        m_sConnStr = GetConnStr();
        m_startedOn = SettingsSnapshot::read(m_paths).database;
    }
    {
        const coConfig config(m_paths);
        const double n = configNumber(config.LocalConfig(
            ConfigKeys::name(ConfigKeys::BatchSize.key), QStringLiteral("Database")));
        // The upper bound keeps the cast within int, and the fraction is cut off: 250.7 gives 250,
        // while 0.5, 2e9 or a NaN gives the default.
        m_batchSize = n >= 1 && n <= 1e9 ? static_cast<int>(n) : SendPass::DefaultBatchSize;
    }
    // Dropped first, so the old connection is gone before the new one is made; assigning alone
    // would build the new object while the old one still existed.
    m_objConn.reset();
    m_objConn = std::make_unique<Connection>(m_paths.programFolder);
    m_objConn->Open(m_sConnStr);
    const bool tablesCreated = EmbeddedTables::createMissing(*m_objConn);
    // Must come before the session settings, which depend on whether the server is replicated.
    m_server = ServerTraits::ask(*m_objConn);
    for (const QString& sql :
         DispatcherSql::sessionSettings(m_objConn->engine(), m_server.replicated)) {
        try {
            m_objConn->Execute(sql);
        } catch (const std::exception& e) {
            // Only slower without it.
            m_host.diagnostic(sql + QStringLiteral(" was refused: ") + failureText(e));
        }
    }
    return tablesCreated;
}

// The hint is appended to the reason after a space; should the reason be empty, the trim below
// removes that space. The failure reason has to follow its log line directly.
void StoreLink::reportFailure(QString reason) {
    if (const QString hint = m_host.secretsHint(m_paths.iniFile, QStringLiteral("Database"));
        !hint.isEmpty())
        reason += u' ' + hint;
    m_host.logLine(QStringLiteral("数据库连接失败！"));
    m_host.failureReason(DispatcherHost::Failure::Database, reason.trimmed());
}

void StoreLink::addMissingIndexes() {
    // A store made before the indexes existed gets them once; later connections find them.
    const SchemaKind kind = m_objConn->isSQLite() ? SchemaKind::SQLite : m_objConn->engine();
    try {
        for (const QString& name : MessageSchema::addMissingIndexes(*m_objConn, kind))
            m_host.diagnostic(QStringLiteral("added the index ") + name +
                              QStringLiteral(" to the existing message tables (the claim, the "
                                             "counters and the upkeep use it)"));
    } catch (const std::exception& e) {
        // The station works without them, only slower as the tables grow.
        m_host.diagnostic(QStringLiteral("the message tables' indexes could not be added: ") +
                          failureText(e));
    }
}

QString StoreLink::GetConnStr() {
    coConfig config(m_paths);
    const QString s = config.ConnectString();
    // Only ever set here; forgetConnStr clears it, so it stays true across reconnections.
    if (!config.LocalConfig(QStringLiteral("DBType"), QStringLiteral("Database")).isEmpty())
        m_bDBConfigured = true;
    m_iDBType = config.DBType();
    return s;
}

// The open connection is left alone: the emptied string only makes the next open() read the
// settings.
void StoreLink::forgetConnStr() {
    m_sConnStr.clear();
    m_bDBConfigured = false;
}

void StoreLink::DisconnectDB() {
    // Forgotten before the connection goes, so fileChange() no longer compares against a store
    // that is being left.
    m_storeFile.forget();
    m_bDBConnected = false;
    m_host.observer().databaseConnected(false);
    // Dropping the object closes the connection and rolls back anything uncommitted.
    m_objConn.reset();
}

Connection& StoreLink::conn() {
    // Both are checked because open() creates the object before opening it: after a failed Open it
    // can exist without a connection.
    if (!m_objConn || !m_objConn->isOpen())
        throw DbError(QStringLiteral("没有打开的数据库连接"));
    return *m_objConn;
}

bool StoreLink::isOpen() const {
    return m_objConn && m_objConn->isOpen();
}

SchemaKind StoreLink::engine() const {
    return m_objConn ? m_objConn->engine() : SchemaKind::Unknown;
}

QVariant StoreLink::value(const QString& sql) {
    Recordset rs;
    rs.Open(sql, conn());
    // Taken before the recordset is closed, as the value is returned after that.
    const QVariant v = rs.Field0();
    rs.Close();
    return v;
}

bool StoreLink::tryExecute(const QString& sql) {
    try {
        // conn() is called inside the try, so having no connection also gives false.
        conn().Execute(sql);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
