/*
 * Copies a whole query result into memory at Open and serves it from there, so the reading methods
 * never go back to the server. They share the cursor m_pos: GetRows moves it past the last row,
 * while Eof and Field0 only look at it. Each of them throws until Open has succeeded.
 */
#include "Recordset.h"

#include "Connection.h"
#include "DbError.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
void requireOpen(bool open) {
    if (!open)
        throw DbError(QStringLiteral("Operation is not allowed when the record set is closed."));
}
} // namespace

void Recordset::Open(const QString& source, Connection& connection, const QVariantList& params) {
    Close();
    // A bare table name opens the whole table, as ADO does without a command type.
    static const QRegularExpression tableName(QStringLiteral(R"(^\s*[A-Za-z_][A-Za-z0-9_]*\s*$)"));
    const QString sql = tableName.match(source).hasMatch()
                            ? QStringLiteral("SELECT * FROM ") + source.trimmed()
                            : source;
    QSqlQuery q = connection.run(sql, params);
    const int fields = q.record().count();
    m_fieldCount = fields;
    while (q.next()) {
        QVector<QVariant> row;
        row.reserve(fields);
        for (int f = 0; f < fields; ++f) {
            const QVariant v = q.value(f);
            // QODBC hands a NULL back typed (its toString() gives "0"): make it plainly null.
            row.append(v.isNull() ? QVariant() : v);
        }
        m_rows.append(std::move(row));
    }
    // next() returns false both at the end of the rows and on a failed fetch; only lastError()
    // tells a complete result from one cut short.
    if (q.lastError().isValid() && q.lastError().type() != QSqlError::NoError)
        connection.fail(q.lastError().text(), q.lastError().nativeErrorCode());
    m_open = true;
}

bool Recordset::Eof() const {
    requireOpen(m_open);
    return m_pos >= m_rows.size();
}

QVector<QVector<QVariant>> Recordset::GetRows() {
    requireOpen(m_open);
    // Turns rows into columns. With no rows left the result still holds one empty list per field,
    // so its outer size is the field count, not a row count.
    QVector<QVector<QVariant>> out(m_fieldCount);
    for (int f = 0; f < m_fieldCount; ++f) {
        out[f].reserve(m_rows.size() - m_pos);
        for (qsizetype r = m_pos; r < m_rows.size(); ++r)
            out[f].append(m_rows[r][f]);
    }
    m_pos = int(m_rows.size());
    return out;
}

QVariant Recordset::Field0() const {
    requireOpen(m_open);
    if (m_pos >= m_rows.size() || m_fieldCount == 0)
        throw DbError(
            QStringLiteral("Either BOF or EOF is True: the record set has no current row."));
    return m_rows[m_pos][0];
}

void Recordset::Close() {
    m_rows.clear();
    m_pos = 0;
    m_fieldCount = 0;
    m_open = false;
}
