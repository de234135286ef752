#include "PendingProbe.h"

#include "Connection.h"
#include "MessageTables.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

namespace {
QString newestSql() {
    return QStringLiteral("SELECT MAX(MsgID) FROM MTSMS WHERE CurrStatu=%1")
        .arg(MsgStatus::Pending);
}
} // namespace

PendingProbe::PendingProbe(Connection& connection) : m_connection(connection) {
    if (!connection.isSQLite())
        return;
    m_newest = std::make_unique<QSqlQuery>(connection.database());
    m_newest->setForwardOnly(true);
    if (!m_newest->prepare(newestSql()))
        connection.fail(m_newest->lastError().text());
    const QVariant handle = connection.database().driver()->handle();
    sqlite3* db = qstrcmp(handle.typeName(), "sqlite3*") == 0
                      ? *static_cast<sqlite3* const*>(handle.constData())
                      : nullptr;
    if (!db ||
        sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &m_dataVersion, nullptr) != SQLITE_OK)
        connection.fail(QString::fromUtf8(db ? sqlite3_errmsg(db) : "no SQLite handle"));
}

PendingProbe::~PendingProbe() {
    // Before the connection closes: a statement left unfinalized keeps SQLite from closing it.
    sqlite3_finalize(m_dataVersion);
}

qint64 PendingProbe::newestPending() {
    if (!m_dataVersion)
        return readNewest();
    const int rc = sqlite3_step(m_dataVersion);
    const qint64 version = sqlite3_column_int64(m_dataVersion, 0);
    // Reset at once: a statement left on its row would hold a read transaction and keep the log
    // from being checkpointed.
    sqlite3_reset(m_dataVersion);
    if (rc != SQLITE_ROW)
        m_connection.fail(QString::fromUtf8(sqlite3_errstr(rc)));
    if (version != m_version) {
        m_lastNewest = readNewest();
        m_version = version;
    }
    return m_lastNewest;
}

qint64 PendingProbe::readNewest() {
    if (!m_newest) {
        QSqlQuery q = m_connection.run(newestSql(), {});
        return q.next() ? q.value(0).toLongLong() : 0;
    }
    if (!m_newest->exec())
        m_connection.fail(m_newest->lastError().text());
    const qint64 v = m_newest->next() ? m_newest->value(0).toLongLong() : 0;
    // As above: the read transaction ends with the statement.
    m_newest->finish();
    return v;
}
