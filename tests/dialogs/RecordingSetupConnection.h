#pragma once

#include "dialogs/SetupConnection.h"

#include <QSet>
#include <QString>
#include <QStringList>

/**
 * A SQL Server stand-in for the database settings dialog: it knows which databases and tables
 * exist, answers the login test and records every call in order ("open <string>",
 * "exec <sql>", "table <name>", "query <sql>", "preview <type>").
 */
class RecordingSetupConnection final : public SetupConnection {
public:
    bool PreviewDBConnect(int iDBType, const QString&, const QString&, const QString&,
                          const QString&) override {
        calls << QStringLiteral("preview %1").arg(iDBType);
        return loginAccepted;
    }
    bool OpenConnection(const QString& connectionString) override {
        calls << QStringLiteral("open ") + connectionString;
        m_open.clear();
        const QString marker = QStringLiteral(";Database=");
        const qsizetype at = connectionString.lastIndexOf(marker);
        const QString db = at < 0 ? QString() : connectionString.mid(at + marker.size());
        if (!databases.contains(db))
            return false;
        m_open = db;
        return true;
    }
    void ReleaseConnection() override { m_open.clear(); }
    bool ExecuteSQL(const QString& sql) override {
        calls << QStringLiteral("exec ") + sql;
        if (m_open.isEmpty())
            return false;
        if (sql.startsWith(QStringLiteral("CREATE DATABASE"))) {
            if (failCreate)
                return false;
            databases.insert(nameToCreate);
            return true;
        }
        return true;
    }
    bool TableExists(const QString& table) override {
        calls << QStringLiteral("table ") + table;
        return !m_open.isEmpty() && tables.contains(table);
    }
    bool QueryFirstField(const QString& sql, QVariant& value) override {
        calls << QStringLiteral("query ") + sql;
        if (m_open.isEmpty() || masterFile.isNull())
            return false;
        value = masterFile;
        return true;
    }

    /** The calls of one kind ("exec", "open", ...), without their prefix. */
    QStringList callsOf(const QString& kind) const {
        QStringList out;
        for (const QString& c : calls)
            if (c.startsWith(kind + QLatin1Char(' ')))
                out << c.mid(kind.size() + 1);
        return out;
    }

    bool loginAccepted = true;
    QSet<QString> databases{QStringLiteral("Master")};
    QSet<QString> tables;
    /** The name a successful CREATE DATABASE adds (what the server would have created). */
    QString nameToCreate;
    bool failCreate = false;
    QString masterFile = QStringLiteral("C:\\Program Files\\MSSQL\\Data\\master.mdf");
    QStringList calls;

private:
    QString m_open;
};
