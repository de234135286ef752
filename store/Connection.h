#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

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
    void BeginTrans();
    void CommitTrans();
    void Close();

    bool isOpen() const;
    QSqlDatabase database() const;

private:
    QString m_programFolder;
    QString m_name;
    bool m_inTransaction = false;
};
