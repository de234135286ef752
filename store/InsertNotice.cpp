#include "InsertNotice.h"

#include "Connection.h"
#include "MessageSchema.h"

#include <QSqlQuery>

namespace InsertNotice {

bool addMissing(Connection& connection) {
    // Unquoted names fold to lower case.
    QSqlQuery q = connection.run(QStringLiteral("SELECT Count(*) FROM pg_trigger WHERE tgname=? "
                                                "AND tgrelid='mtsms'::regclass"),
                                 {QString::fromLatin1(Trigger).toLower()});
    if (q.next() && q.value(0).toInt() > 0)
        return false;
    q.finish();
    // One source for the statements: the schema file's function and trigger.
    for (const QString& sql :
         MessageSchema::splitStatements(MessageSchema::schemaText(SchemaKind::PostgreSQL)))
        if (sql.contains(QLatin1String(Trigger)))
            connection.Execute(sql);
    return true;
}

} // namespace InsertNotice
