#include "PendingProbe.h"

#include "Connection.h"
#include "MessageTables.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

QString newestSql() {
    return QStringLiteral("SELECT MAX(MsgID) FROM MTSMS WHERE CurrStatu=%1")
        .arg(MsgStatus::Pending);
}

/** A prepared statement of `db`; throws DbError through `connection`. */
std::unique_ptr<QSqlQuery> prepared(const Connection& connection, const QString& sql) {
    auto q = std::make_unique<QSqlQuery>(connection.database());
    q->setForwardOnly(true);
    if (!q->prepare(sql))
        connection.fail(q->lastError().text());
    return q;
}

/** The first column of `q`'s one row, the statement reset at once: an SQLite statement left on
 * its row would hold a read transaction and keep the log from being checkpointed. */
qint64 firstValue(const Connection& connection, QSqlQuery& q) {
    if (!q.exec())
        connection.fail(q.lastError().text());
    const qint64 v = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return v;
}

} // namespace

PendingProbe::PendingProbe(Connection& connection) : m_connection(connection) {
    if (!connection.isSQLite())
        return;
    m_dataVersion = prepared(connection, QStringLiteral("PRAGMA data_version"));
    m_newest = prepared(connection, newestSql());
}

PendingProbe::~PendingProbe() = default;

qint64 PendingProbe::newestPending() {
    if (!m_dataVersion)
        return readNewest();
    const qint64 version = firstValue(m_connection, *m_dataVersion);
    if (version != m_version) {
        m_lastNewest = readNewest();
        m_version = version;
    }
    return m_lastNewest;
}

qint64 PendingProbe::readNewest() {
    if (m_newest)
        return firstValue(m_connection, *m_newest);
    QSqlQuery q = m_connection.run(newestSql(), {});
    return q.next() ? q.value(0).toLongLong() : 0;
}
