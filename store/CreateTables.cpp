/*
 * Goes from settings to finished tables: it works out which dialect the store speaks, opens the
 * store and executes that dialect's create statements. The kind is first taken from the settings
 * alone and then corrected by the open connection. Refusals return 2, a DbError from opening the
 * store or creating the tables returns 1, and success returns 0.
 */
#include "CreateTables.h"

#include "AccessFile.h"
#include "Connection.h"
#include "DbError.h"
#include "MessageSchema.h"
#include "coConfig.h"

#include <QFileInfo>

int createTablesCommand(const ProgramPaths& paths, QTextStream& out, QTextStream& err) {
    if (!QFileInfo::exists(paths.iniFile)) {
        err << "smsclient: settings file " << paths.iniFile
            << " does not exist; set [Database] DBType (and its keys) there first\n";
        return 2;
    }
    coConfig config(paths);
    const int dbType = config.DBType();
    const QString connStr = config.ConnectString();
    SchemaKind kind = MessageSchema::kindFor(dbType, connStr);
    // Without an Access driver the Access kind's file is the embedded store, which takes them.
    if (kind == SchemaKind::Access && AccessFile::driverRegistered()) {
        err << "smsclient: the configured database is Microsoft Access; the program does not "
               "create tables there. Create MTSMS, MTSMS_HIS and MOSMS with Access itself.\n";
        return 2;
    }
    if (connStr.isEmpty()) {
        err << "smsclient: no connection string is configured: set [Database] ConnectString in "
            << paths.iniFile << "\n";
        return 2;
    }
    try {
        Connection conn(paths.programFolder);
        conn.Open(connStr);
        // The open connection outranks the settings. An Access kind that passed the check above
        // becomes SQLite here; left as Access, it would make CreateMessageTables throw.
        if (conn.isSQLite())
            kind = SchemaKind::SQLite;
        if (kind == SchemaKind::Unknown)
            kind = MessageSchema::detect(conn);
        if (kind == SchemaKind::Unknown) {
            err << "smsclient: cannot tell which kind of database this is; create the tables "
                   "from one of the schema files by hand\n";
            return 2;
        }
        MessageSchema::CreateMessageTables(conn, kind);
        out << "smsclient: tables MTSMS, MTSMS_HIS and MOSMS are ready ("
            << MessageSchema::kindName(kind) << ")\n";
        return 0;
    } catch (const DbError& e) {
        // kind still holds the last answer reached, so a DSN that names no known driver and fails
        // to open is reported as "unknown".
        err << "smsclient: creating the tables failed (" << MessageSchema::kindName(kind)
            << "): " << e.description() << "\n";
        return 1;
    }
}
