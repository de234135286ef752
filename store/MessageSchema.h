#pragma once

#include <QString>
#include <QStringList>

class Connection;

/** The dialect in which a store's message tables are created. */
enum class SchemaKind { Access, SqlServer, SQLite, PostgreSQL, MariaDB, Unknown };

namespace MessageSchema {

/** "SQLite", "PostgreSQL", ... for messages. */
QString kindName(SchemaKind kind);

/**
 * The kind a configuration selects: DBType 0 is Access, 1 SQL Server; for any other code the
 * connection string tells (Driver=SQLite3, a PostgreSQL or MariaDB/MySQL driver, SQLOLEDB).
 */
SchemaKind kindFor(int dbType, const QString& connectionString);

/** For a string that names no known driver (a DSN): asks the open server for its version. */
SchemaKind detect(Connection& connection);

/** The bundled schema file of SQLite, PostgreSQL or MariaDB; empty for other kinds. */
QString schemaText(SchemaKind kind);

/** A schema file cut into single statements (quotes, -- comments and $$ bodies respected). */
QStringList splitStatements(const QString& script);

/**
 * Creates MTSMS, MTSMS_HIS and MOSMS where they do not exist yet (and, on PostgreSQL, the
 * DateDiff function). Throws DbError; refuses Access and Unknown with a DbError too.
 */
void CreateMessageTables(Connection& connection, SchemaKind kind);

/** An index of the bundled schema: its name, its table and the statement that creates it. */
struct MessageIndex {
    QString name;
    QString table;
    QString create; ///< CREATE INDEX IF NOT EXISTS ..., harmless where it exists
};

/**
 * The indexes the claim, the counters and the upkeep rely on, as the bundled schema of the kind
 * creates them (SQLite, PostgreSQL, MariaDB); empty for other kinds.
 */
QList<MessageIndex> indexes(SchemaKind kind);

/**
 * Adds the indexes of indexes(kind) that a store made before them lacks; returns the names it
 * added (empty when all were there). Throws DbError.
 */
QStringList addMissingIndexes(Connection& connection, SchemaKind kind);

/** Drops the three tables where they exist (tests start from empty tables). */
void DropMessageTables(Connection& connection);

} // namespace MessageSchema
