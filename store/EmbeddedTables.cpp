#include "EmbeddedTables.h"

#include "Connection.h"
#include "MessageSchema.h"
#include "MessageTables.h"

#include <QSqlQuery>

namespace EmbeddedTables {

bool createMissing(Connection& connection) {
    if (!connection.isSQLite())
        return false;
    QSqlQuery q =
        connection.run(QStringLiteral("SELECT Count(*) FROM sqlite_master WHERE type='table' AND "
                                      "name IN (?,?,?) COLLATE NOCASE"),
                       {MessageTables::MTSMS, MessageTables::MTSMS_HIS, MessageTables::MOSMS});
    if (q.next() && q.value(0).toInt() == 3)
        return false;
    // Each statement creates its table only where it is missing, so a second station starting
    // at the same moment, or a retry after a half-finished first run, only adds what lacks.
    MessageSchema::CreateMessageTables(connection, SchemaKind::SQLite);
    return true;
}

} // namespace EmbeddedTables
