/*
 * Carries out the database steps of a setup dialog and turns each DbError into a false result, so
 * callers need no exception handling. OpenConnection must succeed before statements, table probes
 * or queries can run; until then they return false. One connection is held at a time, while the
 * preview goes through coConfig and leaves it alone.
 */
#include "StoreSetupConnection.h"

#include "store/Connection.h"
#include "store/DbError.h"
#include "store/Recordset.h"
#include "store/coConfig.h"

#include <QRegularExpression>

StoreSetupConnection::StoreSetupConnection(ProgramPaths paths) : m_paths(std::move(paths)) {}

StoreSetupConnection::~StoreSetupConnection() = default;

bool StoreSetupConnection::PreviewDBConnect(int iDBType, const QString& sDatabase,
                                            const QString& sServer, const QString& sUID,
                                            const QString& sPWD) {
    return coConfig(m_paths).PreviewDBConnect(iDBType, sDatabase, sServer, sUID, sPWD);
}

bool StoreSetupConnection::OpenConnection(const QString& connectionString) {
    // The old connection goes first, so a failed open leaves none behind and later calls return
    // false instead of reaching the previous database.
    m_conn.reset();
    try {
        auto conn = std::make_unique<Connection>(m_paths.programFolder);
        conn->Open(connectionString);
        m_conn = std::move(conn);
        return true;
    } catch (const DbError&) {
        return false;
    }
}

void StoreSetupConnection::ReleaseConnection() {
    m_conn.reset();
}

bool StoreSetupConnection::ExecuteSQL(const QString& sql) {
    if (!m_conn)
        return false;
    try {
        m_conn->Execute(sql);
        return true;
    } catch (const DbError&) {
        return false;
    }
}

bool StoreSetupConnection::TableExists(const QString& table) {
    if (!m_conn)
        return false;
    // The probe is built from our own table names only; anything else is no table of ours.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!plainName.match(table).hasMatch())
        return false;
    try {
        Recordset rs;
        // The condition 1=0 matches no row, so the probe costs no data; it succeeds when the
        // statement opens and any DbError counts as absent.
        rs.Open(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE 1=0"), *m_conn);
        rs.Close();
        return true;
    } catch (const DbError&) {
        return false;
    }
}

bool StoreSetupConnection::QueryFirstField(const QString& sql, QVariant& value) {
    if (!m_conn)
        return false;
    try {
        Recordset rs;
        rs.Open(sql, *m_conn);
        // An empty result returns false and leaves the caller's value untouched.
        if (rs.Eof()) {
            rs.Close();
            return false;
        }
        value = rs.Field0();
        rs.Close();
        return true;
    } catch (const DbError&) {
        return false;
    }
}
