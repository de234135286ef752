/*
 * Runs the message store against each backend from allTestBackends(), so that one set of
 * expectations holds for SQLite and for the servers alike. The fixture builds a TestDatabase per
 * test; statements go out through its Connection, and results come back through Recordset or
 * db->scalar, usually by reading the tables again after a change. SMSCLIENT_REQUIRE_BACKEND comes
 * first in each test, before the connection is used. Where MariaDB's SQL differs, in DateDiff and
 * DROP INDEX, the tests branch on db->kind(). Two tests drop tables or indexes themselves and then
 * check what the store's own creation code puts back.
 */
#include "store/Connection.h"
#include "store/CreateTables.h"
#include "store/DbError.h"
#include "store/EmbeddedTables.h"
#include "store/MessageSchema.h"
#include "store/MessageTables.h"
#include "store/Recordset.h"
#include "store/coConfig.h"
#include "tests/support/TestDatabase.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One pattern serves both directions: insertRow writes times with it and asDateTime parses them
// with it, so the two must stay in step. It stops at whole seconds, so fractions are lost on the
// way into the table.
const QString kStamp = QStringLiteral("yyyy-MM-dd HH:mm:ss");

/** SQLite hands times back as text, the servers as QDateTime. */
QDateTime asDateTime(const QVariant& v) {
    // A variant that already holds a QDateTime is returned as it is; only other types go through
    // the text parsing below.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    // QDateTime::fromString needs the whole pattern to match, so a bare "1899-12-30" fails the
    // first parse and is read as a date at midnight instead. A text with a time part, such as
    // "2026-01-01 09:00:05", never reaches the second form.
    const QString s = v.toString();
    QDateTime d = QDateTime::fromString(s, kStamp);
    return d.isValid() ? d
                       : QDateTime(QDate::fromString(s, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
}

// googletest constructs a new fixture object for each test and backend, so db is never shared
// between two tests. The parameter is the backend that the TestDatabase is built on.
class StoreDatabase : public ::testing::TestWithParam<TestBackend> {
protected:
    void SetUp() override { db = std::make_unique<TestDatabase>(GetParam()); }
    Connection& conn() { return db->connection(); }
    // The condition is pasted into the statement as it stands, so it must be complete SQL; callers
    // pass "1=1" to count the whole table. Only MTSMS is counted, not the history table.
    int count(const QString& where) {
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM MTSMS WHERE ") + where).toInt();
    }
    // Sets only the columns that the upkeep statements look at; MsgID, Content, SvrID and the
    // others are left to the schema. The times are written as quoted literals in the kStamp form,
    // which every backend has to accept and compare as times.
    void insertRow(int status, const QDateTime& created, const QDateTime& callout) {
        conn().Execute(
            QStringLiteral("INSERT INTO MTSMS (DesAddr, CreateTime, CurrStatu, CalloutTime) "
                           "VALUES ('1', '") +
            created.toString(kStamp) + QStringLiteral("', ") + QString::number(status) +
            QStringLiteral(", '") + callout.toString(kStamp) + QStringLiteral("')"));
    }
    std::unique_ptr<TestDatabase> db;
};

TEST_P(StoreDatabase, InsertedRowsGetTheDefaultsAndKeepTheirText) {
    SMSCLIENT_REQUIRE_BACKEND(*db);
    const QString content = QString(70, QChar(0x4F60)); // 70 Chinese characters fill Content
    conn().Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr, Content) VALUES (?, ?)"),
                   {QStringLiteral("13800000000"), content});
    conn().Execute(QStringLiteral("INSERT INTO MOSMS (SourceAddr, Content) VALUES (?, ?)"),
                   {QStringLiteral("13900000000"), QStringLiteral("回复")});
    // Taken after both inserts, so the stored times normally lie slightly before it; the checks
    // use the absolute difference and so allow either direction.
    const QDateTime now = QDateTime::currentDateTime();

    Recordset rs;
    rs.Open(QStringLiteral("SELECT MsgID, DesAddr, SourceAddr, Content, CreateTime, CurrStatu, "
                           "CalloutTime, SvrID, Remark FROM MTSMS"),
            conn());
    ASSERT_FALSE(rs.Eof());
    // GetRows indexes by field first and row second: rows[3][0] is Content of the first row. The
    // outer size is therefore the number of selected columns, 9, and the inner size the number of
    // rows, 1.
    const auto rows = rs.GetRows();
    ASSERT_EQ(rows.size(), 9);
    ASSERT_EQ(rows[0].size(), 1);
    EXPECT_GT(rows[0][0].toInt(), 0);
    EXPECT_EQ(rows[1][0].toString(), QStringLiteral("13800000000"));
    EXPECT_EQ(rows[2][0].toString(), QString());
    // The comparison above cannot tell NULL from an empty text, because a null QString equals an
    // empty one. This line is what proves that the default of SourceAddr is a real empty string.
    EXPECT_FALSE(rows[2][0].isNull());
    EXPECT_EQ(rows[3][0].toString(), content);
    // Local time of insertion (a loose bound: the server's clock is this machine's).
    EXPECT_LE(std::abs(asDateTime(rows[4][0]).secsTo(now)), 120)
        << rows[4][0].toString().toStdString();
    EXPECT_EQ(rows[5][0].toInt(), MsgStatus::Pending);
    // An unset CalloutTime is not NULL but the date 1899-12-30 at midnight, so date arithmetic on
    // it still gives a number.
    EXPECT_EQ(asDateTime(rows[6][0]), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    EXPECT_EQ(rows[7][0].toInt(), 0);
    // GetRows consumes the rest of the set, so the recordset stands at its end afterwards.
    EXPECT_TRUE(rs.Eof());

    const QVariant received = db->scalar(QStringLiteral("SELECT ReceiveTime FROM MOSMS"));
    EXPECT_LE(std::abs(asDateTime(received).secsTo(now)), 120);
}

TEST_P(StoreDatabase, ArchiveCopiesWholeRowsAndRefusesADuplicate) {
    SMSCLIENT_REQUIRE_BACKEND(*db);
    // All columns but MsgID get a distinct value, so a copy that swapped or dropped a column would
    // show up in the comparison field by field.
    conn().Execute(QStringLiteral(
        "INSERT INTO MTSMS (DesAddr, SourceAddr, Content, CreateTime, CurrStatu, CalloutTime, "
        "SvrID, "
        "Remark) VALUES ('138', '01', 'text', '2026-01-01 09:00:00', 1, '2026-01-01 09:00:05', "
        "777, 'note')"));
    // SELECT * without a column list matches columns by position, so MTSMS and MTSMS_HIS must keep
    // the same columns in the same order. The row qualifies with CreateTime 2026-01-01 and status
    // 1.
    const QString archive = QStringLiteral(
        "INSERT INTO MTSMS_HIS SELECT * FROM MTSMS WHERE CreateTime<'2026-01-02' AND CurrStatu>0");
    conn().Execute(archive);
    Recordset a, b;
    a.Open(QStringLiteral("SELECT * FROM MTSMS"), conn());
    b.Open(QStringLiteral("MTSMS_HIS"), conn()); // a bare table name opens the table
    const auto live = a.GetRows();
    const auto his = b.GetRows();
    ASSERT_EQ(live.size(), 9);
    ASSERT_EQ(his.size(), 9);
    // Values are compared as text, so the check does not depend on which variant type a driver
    // picks for a column.
    for (int f = 0; f < 9; ++f)
        EXPECT_EQ(his[f][0].toString(), live[f][0].toString()) << "field " << f;
    // The source row is still in MTSMS, so the second run offers the same MsgID to the history
    // table again and must be refused rather than stored twice.
    EXPECT_THROW(conn().Execute(archive), DbError);
    // Uses the same condition as the archive statement, so exactly the rows that were copied are
    // removed. Widening only one of the two would lose rows or leave them behind.
    conn().Execute(
        QStringLiteral("DELETE FROM MTSMS WHERE CreateTime<'2026-01-02' AND CurrStatu>0"));
    EXPECT_EQ(count(QStringLiteral("1=1")), 0);
}

TEST_P(StoreDatabase, NullsComeBackAsNull) {
    SMSCLIENT_REQUIRE_BACKEND(*db);
    conn().Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr) VALUES ('1')"));
    Recordset rs;
    // MTSMS_HIS is empty here, so the left join finds no partner and supplies NULL for all h
    // columns, whatever their type, while m.SvrID comes from a real row and holds its default 0.
    rs.Open(QStringLiteral("SELECT h.MsgID, h.Content, h.CreateTime, m.SvrID FROM MTSMS m "
                           "LEFT JOIN MTSMS_HIS h ON h.MsgID = m.MsgID"),
            conn());
    ASSERT_FALSE(rs.Eof());
    // Field0 reads the current row without moving on; the GetRows call that follows still returns
    // that same row.
    EXPECT_TRUE(rs.Field0().isNull());
    const auto rows = rs.GetRows();
    EXPECT_TRUE(rows[0][0].isNull());
    EXPECT_TRUE(rows[1][0].isNull());
    EXPECT_TRUE(rows[2][0].isNull());
    EXPECT_FALSE(rows[3][0].isNull()) << "0 is a value, not NULL";
    EXPECT_EQ(rows[3][0].toInt(), 0);
}

TEST_P(StoreDatabase, TransactionReleasedUncommittedLeavesNoTrace) {
    SMSCLIENT_REQUIRE_BACKEND(*db);
    conn().Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr) VALUES ('1')"));
    {
        // The connection goes out of scope at the end of this block with its transaction still
        // open. Both the update and the insert must be undone by that, which the two counts check:
        // one row, still with status 0.
        auto other = db->openConnection();
        other->BeginTrans();
        other->Execute(QStringLiteral("UPDATE MTSMS SET CurrStatu=-1"));
        other->Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr) VALUES ('2')"));
    }
    EXPECT_EQ(count(QStringLiteral("1=1")), 1);
    EXPECT_EQ(count(QStringLiteral("CurrStatu=0")), 1);

    conn().BeginTrans();
    // The refused second BeginTrans must leave the first transaction usable, since the update and
    // the commit below still rely on it.
    EXPECT_THROW(conn().BeginTrans(), DbError);
    conn().Execute(QStringLiteral("UPDATE MTSMS SET CurrStatu=-1"));
    conn().CommitTrans();
    EXPECT_THROW(conn().CommitTrans(), DbError);
    EXPECT_EQ(db->openConnection() != nullptr, true);
    // Reads through a separate connection, so the value seen is the committed one and not merely
    // the writer's own view.
    auto reader = db->openConnection();
    Recordset rs;
    rs.Open(QStringLiteral("SELECT CurrStatu FROM MTSMS"), *reader);
    EXPECT_EQ(rs.Field0().toInt(), MsgStatus::Claimed);
}

TEST_P(StoreDatabase, ARepeatedStatementTakesNewValuesEveryRunAndHoldsNoLock) {
    SMSCLIENT_REQUIRE_BACKEND(*db);
    for (int i = 0; i < 3; ++i)
        conn().Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr) VALUES ('1')"));
    const QString mark = QStringLiteral("UPDATE MTSMS SET CurrStatu=1,SvrID=? WHERE MsgID=?");
    // The three inserts are expected to receive consecutive MsgIDs, so the rows are addressed as
    // first, first + 1 and first + 2.
    const int first = db->scalar(QStringLiteral("SELECT MIN(MsgID) FROM MTSMS")).toInt();
    for (int i = 0; i < 3; ++i) {
        // The SQL text stays the same and only the values change: the second pass writes SvrID
        // 7001 to row first + 1. Distinct values per row reveal a run that reused the values of
        // the one before.
        conn().ExecuteRepeated(mark, {7000 + i, first + i});
        // Between runs another station writes and reads freely: the kept statement holds
        // neither a lock nor an old snapshot.
        auto other = db->openConnection();
        other->BeginTrans();
        other->Execute(QStringLiteral("UPDATE MTSMS SET Remark='seen' WHERE MsgID=") +
                       QString::number(first + i));
        other->CommitTrans();
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(db->scalar(QStringLiteral("SELECT SvrID FROM MTSMS WHERE MsgID=") +
                             QString::number(first + i))
                      .toInt(),
                  7000 + i);
    EXPECT_EQ(count(QStringLiteral("Remark='seen' AND CurrStatu=1")), 3);
    // A failing run reports the driver's text; the statement is prepared afresh afterwards.
    EXPECT_THROW(
        conn().ExecuteRepeated(QStringLiteral("UPDATE NOSUCHTABLE SET A=? WHERE B=?"), {1, 2}),
        DbError);
    // Runs the first statement again after a different one has failed, and row first must change
    // from 7000 to 9000.
    conn().ExecuteRepeated(mark, {9000, first});
    EXPECT_EQ(
        db->scalar(QStringLiteral("SELECT SvrID FROM MTSMS WHERE MsgID=") + QString::number(first))
            .toInt(),
        9000);
}

TEST_P(StoreDatabase, BoundValuesReachTheTableVerbatim) {
    SMSCLIENT_REQUIRE_BACKEND(*db);
    // Pasted into the INSERT, this text would close the literal and the value list and then delete
    // from MTSMS. The 'keep' row is there so that such a deletion would be noticed.
    const QString hostile = QStringLiteral("x'); DELETE FROM MTSMS; --");
    conn().Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr) VALUES ('keep')"));
    conn().Execute(
        QStringLiteral("INSERT INTO MOSMS (ReceiveAddr, SourceAddr, Content, SvrID, Remark) "
                       "VALUES (?, ?, ?, ?, ?)"),
        {QStringLiteral("10657"), QStringLiteral("139"), hostile, 42,
         QStringLiteral("2026-01-01 10:00:00")});
    EXPECT_EQ(count(QStringLiteral("1=1")), 1);
    Recordset rs;
    // Values can be bound when opening a recordset too, not only in Execute.
    rs.Open(QStringLiteral("SELECT Content, SvrID FROM MOSMS WHERE SourceAddr = ?"), conn(),
            {QStringLiteral("139")});
    const auto rows = rs.GetRows();
    ASSERT_EQ(rows[0].size(), 1);
    EXPECT_EQ(rows[0][0].toString(), hostile);
    EXPECT_EQ(rows[1][0].toInt(), 42);
    // Nothing may trail a bound text (MariaDB's driver once kept a NUL behind it).
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM MOSMS WHERE ReceiveAddr = '10657' "
                                        "AND SourceAddr = '139'"))
                  .toInt(),
              1);
}

TEST_P(StoreDatabase, FailuresCarryTheDriversText) {
    SMSCLIENT_REQUIRE_BACKEND(*db);
    Recordset rs;
    // FAIL() returns from the test at once, while ADD_FAILURE() in the loop below records the
    // failure and goes on to the next statement.
    try {
        rs.Open(QStringLiteral("SELECT * FROM NO_SUCH_TABLE"), conn());
        FAIL() << "opened a missing table";
    } catch (const DbError& e) {
        // Only the table name is looked for, and in any case, because the wording and the case of
        // the message depend on the driver.
        EXPECT_TRUE(e.description().contains(QStringLiteral("NO_SUCH_TABLE"), Qt::CaseInsensitive))
            << e.description().toStdString();
    }
    EXPECT_THROW(rs.Open(QStringLiteral("NO_SUCH_TABLE"), conn()), DbError);
    // Every failure carries a text the log can show, even where the driver says nothing.
    for (const QString& sql :
         {QString(), QStringLiteral("   "), QStringLiteral("UPDATE MTSMS SET NoColumn=1")}) {
        try {
            conn().Execute(sql);
            ADD_FAILURE() << "executed '" << sql.toStdString() << "'";
        } catch (const DbError& e) {
            EXPECT_FALSE(e.description().trimmed().isEmpty()) << sql.toStdString();
        }
        // The same statements go through Recordset::Open as well, since it has to report failures
        // just as Execute does.
        try {
            rs.Open(sql, conn());
            ADD_FAILURE() << "opened '" << sql.toStdString() << "'";
        } catch (const DbError& e) {
            EXPECT_FALSE(e.description().trimmed().isEmpty()) << sql.toStdString();
        }
    }
    // Reuses the recordset whose earlier opens all failed; a failed Open must not prevent a later
    // good one.
    rs.Open(QStringLiteral("SELECT MsgID FROM MTSMS"), conn());
    EXPECT_TRUE(rs.Eof());
    // With no current row Field0 throws instead of returning a null value, so callers must check
    // Eof first. GetRows does not throw: it still returns one entry for the single selected
    // column, hence the size of 1.
    EXPECT_THROW(rs.Field0(), DbError);
    EXPECT_EQ(rs.GetRows().size(), 1);
}

// One DateDiff call: expected is the count from a to b, negative when b is the earlier time.
struct DiffCase {
    const char* unit;
    const char* a;
    const char* b;
    qint64 expected;
};

// The count is of unit boundaries crossed, not of full units elapsed: 23:59:59 to 00:00:00 is one
// second but gives 1 for both "hour" and "d", while 00:00:00 to 23:59:59 on one day gives 0 days.
// The rows also cover short and long unit names, an upper-case unit, a date without a time, a year
// change and the leap day of 2024.
const DiffCase kDiffCases[] = {
    {"s", "2026-01-01 10:00:00", "2026-01-01 10:00:59", 59},
    {"s", "2026-01-01 10:00:00", "2026-01-01 10:01:00", 60},
    {"second", "2026-01-01 10:00:01", "2026-01-01 10:00:00", -1},
    {"n", "2026-01-01 10:00:59", "2026-01-01 10:01:00", 1},
    {"minute", "2026-01-01 10:00:00", "2026-01-01 10:00:59", 0},
    {"h", "2026-01-01 10:59:59", "2026-01-02 10:00:00", 24}, // 23 h 0 min 1 s of real time
    {"h", "2026-01-01 10:00:00", "2026-01-02 09:59:59", 23},
    {"hour", "2026-01-01 23:59:59", "2026-01-02 00:00:00", 1},
    {"d", "2026-01-01 23:59:59", "2026-01-02 00:00:00", 1},
    {"d", "2026-01-01 00:00:00", "2026-01-01 23:59:59", 0},
    {"day", "2025-12-31 12:00:00", "2026-01-01 11:00:00", 1},
    {"d", "1899-12-30", "2026-01-01 00:00:00", 46023},
    {"D", "2024-02-28 00:00:00", "2024-03-01 00:00:00", 2},
};

TEST_P(StoreDatabase, DateDiffCountsUnitBoundaries) {
    SMSCLIENT_REQUIRE_BACKEND(*db);
    if (db->kind() == SchemaKind::MariaDB) {
        // MariaDB's own two-argument DATEDIFF shadows any function of that name, so the
        // dispatcher's reset for this kind takes its fallback (next test).
        EXPECT_THROW(conn().Execute(QStringLiteral(
                         "SELECT DateDiff('s','2026-01-01 10:00:00','2026-01-01 10:00:59')")),
                     DbError);
        return;
    }
    for (const DiffCase& c : kDiffCases) {
        // The unit is passed as a quoted text, as the upkeep statement passes it, and not as a
        // bare keyword.
        const QVariant v = db->scalar(QStringLiteral("SELECT DateDiff('%1', '%2', '%3')")
                                          .arg(QString::fromLatin1(c.unit),
                                               QString::fromLatin1(c.a), QString::fromLatin1(c.b)));
        EXPECT_EQ(v.toLongLong(), c.expected) << c.unit << " " << c.a << " -> " << c.b;
    }
}

TEST_P(StoreDatabase, OtherKindUpkeepStatementsRunUnchanged) {
    SMSCLIENT_REQUIRE_BACKEND(*db);
    // A fixed time keeps the boundaries exact: with the current time, "nine hours ago" could fall
    // on the previous day.
    const QDateTime now(QDate(2026, 6, 2), QTime(10, 0, 0));
    const QDateTime yesterday = now.addDays(-1);
    // These two rows stand on either side of the 60 second limit: 59 must stay claimed, and 60
    // must return to pending.
    insertRow(MsgStatus::Claimed, now, now.addSecs(-59));
    insertRow(MsgStatus::Claimed, now, now.addSecs(-60));
    insertRow(MsgStatus::Pending, yesterday, QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    insertRow(MsgStatus::Claimed, yesterday, now.addSecs(-10));
    insertRow(MsgStatus::Sent, yesterday, yesterday);
    insertRow(MsgStatus::Pending, now.addSecs(-9 * 3600), now); // today: never expired

    const QString reset = QStringLiteral("UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1 AND "
                                         "DateDiff('s',CalloutTime,'") +
                          now.toString(kStamp) + QStringLiteral("')>=60");
    if (db->kind() == SchemaKind::MariaDB) {
        EXPECT_THROW(conn().Execute(reset), DbError);
        // The fallback has no age condition, so it releases all claimed rows, including those
        // claimed only seconds ago.
        conn().Execute(QStringLiteral("UPDATE MTSMS SET CurrStatu=0 WHERE CurrStatu=-1"));
        EXPECT_EQ(count(QStringLiteral("CurrStatu=-1")), 0);
        return;
    }
    // Of the three claimed rows only the one at 60 seconds is reset. The rows at 59 and 10 seconds
    // keep -1, and the reset row joins the two pending ones, which makes three with status 0.
    conn().Execute(reset);
    EXPECT_EQ(count(QStringLiteral("CurrStatu=-1")), 2) << "59 second boundaries is not 60";
    EXPECT_EQ(count(QStringLiteral("CurrStatu=0")), 3);

    const QString today = now.toString(QStringLiteral("yyyy-MM-dd"));
    const auto run = [&](const QString& sql) { conn().Execute(QString(sql).arg(today)); };
    // Both status updates must run before the archive statement, which takes only statuses above
    // 0. Yesterday's pending row becomes 4 and yesterday's claimed row becomes 3; without that
    // they would stay in MTSMS for good.
    run(QStringLiteral("UPDATE MTSMS SET CurrStatu=4 WHERE CurrStatu=0 AND CreateTime<'%1'"));
    run(QStringLiteral("UPDATE MTSMS SET CurrStatu=3 WHERE CurrStatu=-1 AND CreateTime<'%1'"));
    run(QStringLiteral(
        "INSERT INTO MTSMS_HIS SELECT * FROM MTSMS WHERE CreateTime<'%1' AND CurrStatu>0"));
    run(QStringLiteral("DELETE FROM MTSMS WHERE CreateTime<'%1' AND CurrStatu>0"));
    EXPECT_EQ(count(QStringLiteral("1=1")), 3) << "only today's rows stay";
    Recordset rs;
    // Ordered by status because a table has no row order of its own. The three archived rows are
    // yesterday's: the sent one, the claimed one now at 3 and the pending one now at 4.
    rs.Open(QStringLiteral("SELECT CurrStatu FROM MTSMS_HIS ORDER BY CurrStatu"), conn());
    const auto his = rs.GetRows();
    ASSERT_EQ(his[0].size(), 3);
    EXPECT_EQ(his[0][0].toInt(), MsgStatus::Sent);
    EXPECT_EQ(his[0][1].toInt(), MsgStatus::TimedOut);
    EXPECT_EQ(his[0][2].toInt(), MsgStatus::Expired);
}

TEST_P(StoreDatabase, CreateTablesCommandBuildsTheConfiguredStoreTwiceOver) {
    SMSCLIENT_REQUIRE_BACKEND(*db);
    // The tables are removed first, so the opens at the end can succeed only if the command
    // created them.
    MessageSchema::DropMessageTables(conn());
    QTemporaryDir dir;
    // Points the key file into the temporary folder, so the test leaves any real one alone. The
    // variable belongs to the whole process, which is why it is unset again after the command has
    // run.
    qputenv("SMSCLIENT_KEY_FILE", (dir.path() + QStringLiteral("/k.key")).toUtf8());
    const ProgramPaths paths = ProgramPaths::fromConfigFile(dir.path() + QStringLiteral("/s.ini"));
    {
        coConfig config(paths);
        config.setDBType(9);
        config.setLocalConfig(QStringLiteral("ConnectString"), QString(), db->connectionString());
    }
    // The first round creates the tables, the second finds them in place; both must return 0 and
    // name the backend kind.
    for (int round = 0; round < 2; ++round) {
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        EXPECT_EQ(createTablesCommand(paths, out, err), 0) << errText.toStdString();
        // QTextStream buffers its output, so outText may be incomplete until the stream is
        // flushed.
        out.flush();
        EXPECT_TRUE(outText.contains(MessageSchema::kindName(db->kind()))) << outText.toStdString();
    }
    qunsetenv("SMSCLIENT_KEY_FILE");
    for (const QString& t :
         {MessageTables::MTSMS, MessageTables::MTSMS_HIS, MessageTables::MOSMS}) {
        Recordset rs;
        EXPECT_NO_THROW(rs.Open(t, conn())) << t.toStdString();
    }
}

// The first connection makes the tables of an embedded store only; a server without them is
// left as it is, where creating them stays an explicit step.
TEST_P(StoreDatabase, MissingTablesAreMadeOnTheEmbeddedStoreOnly) {
    SMSCLIENT_REQUIRE_BACKEND(*db);
    // The result tells whether something was created, not whether the tables exist, so a complete
    // store gives false.
    EXPECT_FALSE(EmbeddedTables::createMissing(conn())) << "all three are there";
    conn().Execute(QStringLiteral("DROP TABLE MOSMS"));
    const bool embedded = db->kind() == SchemaKind::SQLite;
    EXPECT_EQ(EmbeddedTables::createMissing(conn()), embedded);
    // The return value alone is not trusted as proof: the table is queried, and a DbError is taken
    // to mean that it is absent.
    bool present = true;
    try {
        Recordset rs;
        rs.Open(QStringLiteral("SELECT Count(*) FROM MOSMS"), conn());
    } catch (const DbError&) {
        present = false;
    }
    EXPECT_EQ(present, embedded);
    EXPECT_EQ(count(QStringLiteral("1=1")), 0) << "MTSMS untouched";
    // On a server MOSMS is still missing at this point, so the full set of tables is put back
    // before the test ends.
    db->recreateTables();
}

// A store made before the indexes existed: each lacking one is added once, a second look finds
// them all, and the tables keep their rows.
TEST_P(StoreDatabase, IndexesMissingFromAnOlderStoreAreAddedOnce) {
    SMSCLIENT_REQUIRE_BACKEND(*db);
    // This row is there to show, through the count at the end, that dropping and adding indexes
    // does not rebuild the table empty.
    insertRow(MsgStatus::Sent, QDateTime::currentDateTime(), QDateTime::currentDateTime());
    const QList<MessageSchema::MessageIndex> indexes = MessageSchema::indexes(db->kind());
    // With a single index the last step, where only one is missing, would be no different from the
    // step where all are missing.
    ASSERT_GE(indexes.size(), 2);
    EXPECT_TRUE(MessageSchema::addMissingIndexes(conn(), db->kind()).isEmpty())
        << "a store made from the bundled schema has them all";
    QStringList names;
    for (const MessageSchema::MessageIndex& index : indexes) {
        // MariaDB's DROP INDEX has to name the table as well; the other kinds take the index name
        // alone.
        conn().Execute(
            QStringLiteral("DROP INDEX ") + index.name +
            (db->kind() == SchemaKind::MariaDB ? QStringLiteral(" ON ") + index.table : QString()));
        names << index.name;
    }
    // The names are compared as an ordered list, so addMissingIndexes must report them in the
    // order in which indexes() lists them.
    EXPECT_EQ(MessageSchema::addMissingIndexes(conn(), db->kind()), names);
    EXPECT_TRUE(MessageSchema::addMissingIndexes(conn(), db->kind()).isEmpty());
    // Only one missing: only that one comes back.
    conn().Execute(QStringLiteral("DROP INDEX ") + indexes.last().name +
                   (db->kind() == SchemaKind::MariaDB
                        ? QStringLiteral(" ON ") + indexes.last().table
                        : QString()));
    EXPECT_EQ(MessageSchema::addMissingIndexes(conn(), db->kind()),
              QStringList{indexes.last().name});
    EXPECT_EQ(count(QStringLiteral("1=1")), 1);
}

// Registers each test above once per backend, with testBackendName supplying the suffix that tells
// the runs apart in the output.
INSTANTIATE_TEST_SUITE_P(Backends, StoreDatabase, ::testing::ValuesIn(allTestBackends()),
                         testBackendName);

} // namespace
