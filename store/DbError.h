#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

/** Raised by every failing database operation; the description is the driver's text, passwords
 * masked. */
class DbError : public std::runtime_error {
public:
    /** `nativeCode`: the driver's number(s) for the failure, ';' between several (QSqlError's). */
    explicit DbError(const QString& description, QString nativeCode = {})
        : std::runtime_error(description.toStdString()), m_description(description),
          m_nativeCode(std::move(nativeCode)) {}
    /** A failure that lost to another transaction's commit, found by the station itself. */
    static DbError conflict(const QString& description) {
        DbError e(description);
        e.m_conflict = true;
        return e;
    }
    const QString& description() const { return m_description; }
    const QString& nativeCode() const { return m_nativeCode; }

    /**
     * The transaction lost to another one's commit and nothing of it stayed: a deadlock, or on
     * a Galera cluster another node's commit of the same rows certified first (reported as a
     * deadlock at COMMIT). The connection is sound and the remedy is to run it again as a whole.
     * MariaDB and MySQL 1213, SQL Server 1205, PostgreSQL's deadlock and serialization failure
     * (psqlODBC gives no number of its own for them).
     */
    bool lostToAnotherCommit() const {
        if (m_conflict)
            return true;
        for (const QString& code : m_nativeCode.split(u';', Qt::SkipEmptyParts))
            if (code.trimmed() == QLatin1String("1213") || code.trimmed() == QLatin1String("1205"))
                return true;
        return m_description.contains(QLatin1String("deadlock detected")) ||
               m_description.contains(QLatin1String("could not serialize access"));
    }

private:
    QString m_description;
    QString m_nativeCode;
    bool m_conflict = false;
};

/** A failure's text: a database error's own (masked) description, else what the exception says. */
inline QString failureText(const std::exception& e) {
    if (const auto* db = dynamic_cast<const DbError*>(&e))
        return db->description();
    return QString::fromLocal8Bit(e.what());
}
