/*
 * Builds the T-SQL that creates the message tables and their indexes on SQL Server. Each statement
 * carries its own existence test, so the list can be run again on a store that already has part of
 * it. sqlServerCreateStatements puts the tables before the indexes that need them.
 */
#include "MessageTables.h"

namespace MessageTables {
namespace {

// IF governs just the one statement after it, so create must be a single statement. The test goes
// by name alone: an existing table with other columns is left as it is.
QString guarded(const char* table, const char* create) {
    return QStringLiteral("IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE name = '") +
           QLatin1String(table) + QStringLiteral("') ") + QStringLiteral("\r\n") +
           QLatin1String(create);
}

} // namespace

QString sqlServerCreateMTSMS() {
    return guarded(
        "MTSMS",
        "CREATE TABLE MTSMS (MsgID INT NOT NULL IDENTITY(1,1) PRIMARY KEY,DesAddr VARCHAR(20) "
        "COLLATE Chinese_PRC_CI_AS NOT NULL DEFAULT '',SourceAddr VARCHAR(20) COLLATE "
        "Chinese_PRC_CI_AS NOT NULL DEFAULT '',Content NVARCHAR(70) COLLATE Chinese_PRC_CI_AS NOT "
        "NULL DEFAULT '',CreateTime DATETIME NOT NULL DEFAULT GetDate(),CurrStatu INT NOT NULL "
        "DEFAULT 0,CalloutTime DATETIME NOT NULL DEFAULT '1899-12-30',SvrID INT NOT NULL DEFAULT "
        "0,Remark VARCHAR(50) COLLATE Chinese_PRC_CI_AS NOT NULL DEFAULT '')");
}

// MsgID has no IDENTITY here, unlike in MTSMS: an insert must supply the number, so a row can keep
// the one it had there. The other columns match those of MTSMS.
QString sqlServerCreateMTSMS_HIS() {
    return guarded(
        "MTSMS_HIS",
        "CREATE TABLE MTSMS_HIS (MsgID INT NOT NULL PRIMARY KEY,DesAddr VARCHAR(20) COLLATE "
        "Chinese_PRC_CI_AS NOT NULL DEFAULT '',SourceAddr VARCHAR(20) COLLATE Chinese_PRC_CI_AS "
        "NOT "
        "NULL DEFAULT '',Content NVARCHAR(70) COLLATE Chinese_PRC_CI_AS NOT NULL DEFAULT "
        "'',CreateTime DATETIME NOT NULL DEFAULT GetDate(),CurrStatu INT NOT NULL DEFAULT "
        "0,CalloutTime DATETIME NOT NULL DEFAULT '1899-12-30',SvrID INT NOT NULL DEFAULT 0,Remark "
        "VARCHAR(50) COLLATE Chinese_PRC_CI_AS NOT NULL DEFAULT '')");
}

// This table numbers its own rows, so the same MsgID can occur here and in MTSMS.
QString sqlServerCreateMOSMS() {
    return guarded(
        "MOSMS",
        "CREATE TABLE MOSMS (MsgID INT NOT NULL IDENTITY(1,1) PRIMARY KEY,ReceiveAddr VARCHAR(20) "
        "COLLATE Chinese_PRC_CI_AS NOT NULL DEFAULT '',SourceAddr VARCHAR(20) COLLATE "
        "Chinese_PRC_CI_AS NOT NULL DEFAULT '',Content NVARCHAR(70) COLLATE Chinese_PRC_CI_AS NOT "
        "NULL DEFAULT '',ReceiveTime DATETIME NOT NULL DEFAULT GetDate(),CurrStatu INT NOT NULL "
        "DEFAULT 0,ReadTime DATETIME NOT NULL DEFAULT '1899-12-30',SvrID INT NOT NULL DEFAULT "
        "0,Remark VARCHAR(50) COLLATE Chinese_PRC_CI_AS NOT NULL DEFAULT '')");
}

QStringList sqlServerCreateIndexStatements() {
    const auto index = [](const char* name, const char* create) -> QString {
        // The name is looked up across the whole database, not per table, so an index of that name
        // on another table also suppresses the CREATE.
        return QStringLiteral("IF NOT EXISTS (SELECT * FROM sys.indexes WHERE name = '") +
               QLatin1String(name) + QStringLiteral("') ") + QStringLiteral("\r\n") +
               QLatin1String(create);
    };
    // MTSMS_Pending is a filtered index: it holds just the rows with CurrStatu=0, so rows in other
    // states do not make it grow.
    return {index("MTSMS_Pending", "CREATE INDEX MTSMS_Pending ON MTSMS (MsgID) WHERE CurrStatu=0"),
            index("MTSMS_Status", "CREATE INDEX MTSMS_Status ON MTSMS (CurrStatu)"),
            index("MOSMS_ReceiveTime", "CREATE INDEX MOSMS_ReceiveTime ON MOSMS (ReceiveTime)")};
}

QStringList sqlServerCreateStatements() {
    return QStringList{sqlServerCreateMTSMS(), sqlServerCreateMTSMS_HIS(), sqlServerCreateMOSMS()} +
           sqlServerCreateIndexStatements();
}

} // namespace MessageTables
