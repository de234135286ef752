/*
 * Builds the set of callbacks through which held incoming messages reach the database. Each
 * callback asks `conn` for the connection when it runs, so the set outlives a reconnection. A
 * whole reply goes in as one transaction, a single message as one statement that reports failure
 * by its result, and `mark` and `stored` let a caller find out whether a message went in after a
 * given MsgID.
 */
#include "IncomingStore.h"

#include "store/Connection.h"
#include "store/DbError.h"
#include "store/DispatcherSql.h"
#include "store/Recordset.h"

#include <QVariantList>

namespace IncomingStore {

namespace {
/** The values insertIncoming binds; a SvrID the store's column cannot hold is written as 0
 *  (IncomingReplies says so when the message arrives). */
QVariantList values(const Spool::Entry& m, const Connection& c) {
    const qint64 svrId = m.iSvrID <= DispatcherSql::largestSvrID(c.engine()) ? m.iSvrID : 0;
    return {m.sReceiveAddr, m.sSourceAddr, m.sContent, svrId, m.sReceiveTime};
}
} // namespace

HeldResults::IncomingStore on(std::function<Connection&()> conn, std::function<bool()> connected,
                              std::function<void(const QString&)> diagnostic) {
    HeldResults::IncomingStore store;
    store.connected = std::move(connected);
    store.mark = [conn] {
        Recordset rs;
        rs.Open(DispatcherSql::highestIncomingMsgID(), conn());
        const qint64 v = rs.Field0().toLongLong(); // NULL on an empty table reads 0
        rs.Close();
        return v;
    };
    store.insertAll = [conn](const QVector<Spool::Entry>& all) {
        // Asked for outside the try: without a connection this throws before there is a
        // transaction to roll back.
        Connection& c = conn();
        c.BeginTrans();
        try {
            // Prepared once for the whole reply.
            for (const Spool::Entry& m : all)
                c.ExecuteRepeated(DispatcherSql::insertIncoming(), values(m, c));
            c.CommitTrans();
        } catch (...) {
            c.RollbackTrans();
            // After the rollback no message of the reply is left in the table, and the caller
            // learns of the failure.
            throw;
        }
    };
    store.insertOne = [conn, diagnostic](const Spool::Entry& m) {
        try {
            // Inside the try, unlike in insertAll: a missing connection too becomes a diagnostic
            // and false.
            Connection& c = conn();
            c.Execute(DispatcherSql::insertIncoming(), values(m, c));
            return true;
        } catch (const std::exception& e) {
            diagnostic(QStringLiteral("incoming message not stored yet: ") + failureText(e));
        }
        return false;
    };
    store.stored = [conn](const Spool::Entry& m) {
        Connection& c = conn();
        // The same values the insert binds, so a SvrID written as 0 is also looked for as 0; the
        // lower MsgID bound goes in front of them.
        QVariantList params = values(m, c);
        params.prepend(m.storingAbove);
        Recordset rs;
        rs.Open(DispatcherSql::findIncomingAbove(), c, params);
        const bool found = rs.Field0().toLongLong() > 0;
        rs.Close();
        return found;
    };
    return store;
}

} // namespace IncomingStore
