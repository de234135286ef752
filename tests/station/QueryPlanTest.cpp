// The statements of the send, counter, upkeep and intake paths on each engine use an index, so
// their cost does not grow with the finished rows the tables keep.
#include "station/send/ClaimSql.h"
#include "store/Connection.h"
#include "store/DispatcherSql.h"
#include "tests/support/TestDatabase.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

namespace {

const QDateTime kNow(QDate(2026, 1, 2), QTime(3, 4, 5));

class QueryPlan : public ::testing::TestWithParam<TestBackend> {
protected:
    void SetUp() override {
        SMSCLIENT_REQUIRE_BACKEND(db);
        // Planners prefer a scan on tables this small; off, the plan shows whether an index
        // can serve the statement at all.
        if (db.kind() == SchemaKind::PostgreSQL)
            db.connection().Execute(QStringLiteral("SET enable_seqscan=off"));
    }
    /** The engine's plan of `sql` as one text. */
    QString plan(const QString& sql) {
        const QString explain = db.kind() == SchemaKind::SQLite
                                    ? QStringLiteral("EXPLAIN QUERY PLAN ")
                                    : QStringLiteral("EXPLAIN ");
        QSqlQuery q = db.connection().run(explain + sql, {});
        QString out;
        while (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                out += q.value(i).toString() + u' ';
        return out;
    }
    /** SQLite and MariaDB keep the names as written, PostgreSQL folds them to lower case. */
    QString name(const char* index) const {
        const QString n = QString::fromLatin1(index);
        return db.kind() == SchemaKind::PostgreSQL ? n.toLower() : n;
    }
    QString primaryKey() const {
        switch (db.kind()) {
        case SchemaKind::SQLite:
            return QStringLiteral("INTEGER PRIMARY KEY");
        case SchemaKind::PostgreSQL:
            return QStringLiteral("mtsms_pkey");
        default:
            return QStringLiteral("PRIMARY");
        }
    }
    void expectIndex(const QString& sql, const QString& index) {
        const QString p = plan(sql);
        EXPECT_TRUE(p.contains(index)) << sql.toStdString() << "\n  plan: " << p.toStdString();
    }
    TestDatabase db{GetParam()};
};

TEST_P(QueryPlan, ClaimCountersUpkeepAndResultsUseAnIndex) {
    const bool maria = db.kind() == SchemaKind::MariaDB;
    const bool sqlite = db.kind() == SchemaKind::SQLite;
    // MariaDB's one index on (CurrStatu, MsgID) serves the claim and the counters; SQLite's on
    // CurrStatu ends in MsgID and serves both too. PostgreSQL has a partial one for the claim.
    const QString status = maria ? name("MTSMS_Pending") : name("MTSMS_Status");
    const QString pending = sqlite ? status : name("MTSMS_Pending");

    // The first slice of a pass, and a later one going on after its highest claim.
    for (const QString& claim : {ClaimSql::selectPendingLocked(db.kind(), 200),
                                 ClaimSql::selectPendingLocked(db.kind(), 200, 123456)}) {
        expectIndex(claim, pending);
        // Read in MsgID order straight from the index: no sort of every pending row first.
        const QString p = plan(claim);
        EXPECT_FALSE(p.contains(QStringLiteral("TEMP B-TREE")) ||
                     p.contains(QStringLiteral("Sort")) || p.contains(QStringLiteral("filesort")))
            << p.toStdString();
    }
    expectIndex(DispatcherSql::countSent(), status);
    expectIndex(DispatcherSql::countFailed(), status);
    expectIndex(DispatcherSql::countPending(), status);
    expectIndex(DispatcherSql::countReceivedSince(9, kNow.date()), name("MOSMS_ReceiveTime"));
    expectIndex(DispatcherSql::resetHungClaims(9, db.kind(), kNow), status);
    expectIndex(DispatcherSql::markSent(7, 5), primaryKey());
    expectIndex(DispatcherSql::markRefused(5), primaryKey());
    // The daily pass: expire and time out read only pending and claimed rows, the archive and
    // its delete go by the key a range at a time.
    const QDate day = kNow.date();
    expectIndex(DispatcherSql::timeOutClaims(9, day), status);
    const QString expire = plan(DispatcherSql::expirePending(9, day));
    EXPECT_TRUE(expire.contains(status) || expire.contains(pending)) << expire.toStdString();
    const QString key =
        db.kind() == SchemaKind::PostgreSQL ? QStringLiteral("mtsms_pkey") : primaryKey();
    expectIndex(DispatcherSql::inRange(DispatcherSql::archiveFinished(9, day), 1, 5000), key);
    expectIndex(DispatcherSql::inRange(DispatcherSql::deleteFinished(9, day), 1, 5000), key);
    // The ends of the key: one step down it (MariaDB answers them from the index at planning).
    for (const QString& end : {DispatcherSql::lowestMsgIDFrom(5001), DispatcherSql::highestMsgID(),
                               DispatcherSql::highestIncomingMsgID()}) {
        const QString p = plan(end);
        EXPECT_TRUE(db.kind() == SchemaKind::SQLite    ? p.contains(QStringLiteral("SEARCH"))
                    : db.kind() == SchemaKind::MariaDB ? p.contains(QStringLiteral("min/max")) ||
                                                             p.contains(QStringLiteral("optimized"))
                                                       : p.contains(QStringLiteral("_pkey")))
            << end.toStdString() << "\n  plan: " << p.toStdString();
    }
    // Incoming: the mark, and the look-up after a kill, by MOSMS's key.
    const QString moKey = db.kind() == SchemaKind::PostgreSQL ? QStringLiteral("mosms_pkey")
                          : db.kind() == SchemaKind::SQLite ? QStringLiteral("INTEGER PRIMARY KEY")
                                                            : QStringLiteral("PRIMARY");
    expectIndex(QString(DispatcherSql::findIncomingAbove())
                    .replace(QStringLiteral("MsgID>?"), QStringLiteral("MsgID>100"))
                    .replace(QStringLiteral("SvrID=?"), QStringLiteral("SvrID=1"))
                    .replace(QStringLiteral("=?"), QStringLiteral("='x'")),
                moKey);

    // Among this station's claims, by the status index or the key.
    expectIndex(ClaimSql::releaseClaims({3, 4}), maria ? QStringLiteral("PRIMARY") : status);
}

// The station's session on PostgreSQL does not wait for the log flush at each commit; the other
// engines keep their settings.
TEST_P(QueryPlan, SessionSettingsAreAcceptedAndOnlyPostgreSQLCommitsWithoutWaiting) {
    const QStringList settings = DispatcherSql::sessionSettings(db.kind(), false);
    EXPECT_EQ(settings.isEmpty(), db.kind() != SchemaKind::PostgreSQL);
    for (const QString& sql : settings)
        db.connection().Execute(sql);
    if (db.kind() == SchemaKind::PostgreSQL) {
        EXPECT_EQ(db.scalar(QStringLiteral("SHOW synchronous_commit")).toString(),
                  QStringLiteral("off"));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, QueryPlan, ::testing::ValuesIn(allTestBackends()),
                         testBackendName);

} // namespace
