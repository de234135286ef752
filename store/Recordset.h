#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVector>

class Connection;

/** A static, read-only result: all rows are fetched at Open. Failures throw DbError. */
class Recordset {
public:
    void Open(const QString& source, Connection& connection, const QVariantList& params = {});
    /** True when the result has no (more) rows. Named so because EOF is a C macro. */
    bool Eof() const;
    /** All remaining rows as [field][row]; a NULL stays a null QVariant. */
    QVector<QVector<QVariant>> GetRows();
    /** The first column of the current row. */
    QVariant Field0() const;
    void Close();

private:
    QVector<QVector<QVariant>> m_rows; // [row][field]
    int m_pos = 0;
    int m_fieldCount = 0;
    bool m_open = false;
};
