// The send pass: claim, submit, record, log; its failure exit and its re-entrancy.
#include "spool/ClaimJournal.h"
#include "spool/Spool.h"
#include "store/EmbeddedTables.h"
#include "store/Recordset.h"
#include "tests/support/DispatcherRig.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <set>

namespace {

using Endpoint = GatewaySimulator::Endpoint;

const TestBackend& sqlite() {
    static const TestBackend b = allTestBackends().first();
    return b;
}

GatewaySimulator::Behaviour submitReply(const char* result, const char* message) {
    GatewaySimulator::Behaviour b;
    b.result = result;
    b.message = message;
    b.remaining = 1;
    return b;
}

class SendCycle : public ::testing::Test {
protected:
    void SetUp() override {
        rig.configureDatabase();
        rig.configureGateway();
        rig.startUp();
        ASSERT_TRUE(rig.d->tmrSend().isEnabled());
    }
    DispatcherRig rig{sqlite()};
};

TEST_F(SendCycle, NoPendingRowLogsAndRefreshesNothing) {
    const qsizetype mark = rig.host.lines.size();
    const int writes = rig.host.counterWrites;
    rig.sendTick();
    EXPECT_TRUE(rig.linesSince(mark).isEmpty());
    EXPECT_EQ(rig.host.counterWrites, writes);
    EXPECT_TRUE(rig.sim.submitted().empty());
}

TEST_F(SendCycle, ResultsSevenZeroMinusTwo) {
    // The first destination is stored with blanks: the log shows it as stored, the gateway gets
    // it trimmed.
    const int a = rig.addRow(QStringLiteral(" 13800000001 "), QStringLiteral("first"));
    const int b = rig.addRow(QStringLiteral("13800000002"), QStringLiteral("second"));
    const int c = rig.addRow(QStringLiteral("138-0000-0003"), QStringLiteral("third"));
    // The second request goes out as soon as the first answer is in: the replies are set in
    // turn beforehand.
    rig.sim.queueBehaviour(Endpoint::Submit, submitReply("7", "ok"));
    rig.sim.setBehaviour(Endpoint::Submit, submitReply("0", "refused"));
    const qsizetype mark = rig.host.lines.size();
    const int writes = rig.host.counterWrites;
    rig.sendTick();

    EXPECT_EQ(rig.status(a), 1);
    EXPECT_EQ(rig.field(a, QStringLiteral("SvrID")).toInt(), 7);
    EXPECT_EQ(rig.status(b), 2);
    EXPECT_EQ(rig.status(c), 2); // refused by the station itself: failed at once
    EXPECT_EQ(
        rig.linesSince(mark),
        (QStringList{QStringLiteral("提交短信到短信网关；手机号码： 13800000001 ；返回：7,ok"),
                     QStringLiteral("提交短信到短信网关；手机号码：13800000002；返回：0,refused"),
                     QStringLiteral("提交短信到短信网关；手机号码：138-0000-0003；返回：-2,"
                                    "目标地址错误！")}));
    // The rejected address never reaches the gateway.
    ASSERT_EQ(rig.sim.submitted().size(), 2u);
    EXPECT_EQ(rig.sim.submitted()[0].desAddr, "13800000001");
    // One refresh at the end: five panels written once.
    EXPECT_EQ(rig.host.counterWrites, writes + 5);
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("3/0/1/2/0"));
}

TEST_F(SendCycle, ClaimCarriesTheProgramsClock) {
    const int a = rig.addRow(QStringLiteral("13800000001"), QStringLiteral("x"), 0,
                             rig.clock.now().addDays(-3));
    rig.clock.set(QDateTime(rig.clock.now().date(), QTime(10, 20, 30)));
    rig.sendTick();
    EXPECT_EQ(rig.field(a, QStringLiteral("CalloutTime")).toString().left(19).replace(u'T', u' '),
              rig.clock.now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

TEST_F(SendCycle, NullDestinationIsFailedNullExtensionIsAccepted) {
    // Tables created by other means may allow NULL where ours do not.
    rig.exec(QStringLiteral("DROP TABLE MTSMS"));
    rig.exec(QStringLiteral(
        "CREATE TABLE MTSMS (MsgID INTEGER PRIMARY KEY AUTOINCREMENT, DesAddr VARCHAR(20), "
        "SourceAddr VARCHAR(20), Content NVARCHAR(70), CreateTime DATETIME, CurrStatu INTEGER "
        "DEFAULT 0, CalloutTime DATETIME, SvrID INTEGER DEFAULT 0, Remark VARCHAR(50))"));
    rig.exec(QStringLiteral("INSERT INTO MTSMS (DesAddr,SourceAddr,Content,CurrStatu) VALUES "
                            "(NULL,NULL,'a',0),('13800000009',NULL,'b',0)"));
    const qsizetype mark = rig.host.lines.size();
    rig.sendTick();
    EXPECT_EQ(rig.status(1), 2);
    EXPECT_EQ(rig.status(2), 1);
    const QStringList lines = rig.linesSince(mark);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("提交短信到短信网关；手机号码：；返回：-2,目标地址错误！"));
    ASSERT_EQ(rig.sim.submitted().size(), 1u);
    EXPECT_EQ(rig.sim.submitted()[0].replyAddr, "");
}

TEST_F(SendCycle, DatabaseFailureMidPassReconnectsAndGivesBackTheRest) {
    // A gateway that keeps the pass waiting for each answer: each row is written on its own
    // while the next request is out.
    GatewaySimulator::Behaviour slow;
    slow.delay = std::chrono::milliseconds(5);
    rig.sim.setBehaviour(Endpoint::Submit, slow);
    const int a = rig.addRow(QStringLiteral("13800000001"));
    const int b = rig.addRow(QStringLiteral("13800000002"));
    const int c = rig.addRow(QStringLiteral("13800000003"));
    const int d = rig.addRow(QStringLiteral("13800000004"));
    // The second row's result update fails inside the database.
    rig.exec(QStringLiteral("CREATE TRIGGER fail_b BEFORE UPDATE OF CurrStatu ON MTSMS "
                            "WHEN NEW.CurrStatu=1 AND OLD.MsgID=") +
             QString::number(b) + QStringLiteral(" BEGIN SELECT RAISE(ABORT,'disk on fire'); END"));
    const qsizetype mark = rig.host.lines.size();
    rig.sendTick();

    // b's line comes before its update; c's request was out when that update failed, so its
    // answer is taken, logged and stored before the failure ends the pass. d stays claimed.
    QStringList lines = rig.linesSince(mark);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("13800000002")));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("13800000003")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("数据库操作失败！")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("disk on fire")));
    EXPECT_EQ(lines[4], QStringLiteral("断开与数据库的连接！"));
    EXPECT_EQ(rig.status(a), 1);
    EXPECT_EQ(rig.status(b), -1);
    EXPECT_EQ(rig.status(c), 1);
    EXPECT_EQ(rig.status(d), -1);
    ASSERT_EQ(rig.sim.submitted().size(), 3u);
    const std::int32_t bSvrId = rig.sim.submitted()[1].svrId;
    EXPECT_EQ(rig.d->heldOutcomeCount(), 1);
    EXPECT_FALSE(rig.d->dbConnected());
    EXPECT_FALSE(rig.d->tmrSend().isEnabled());
    EXPECT_FALSE(rig.d->tmrCheckDB().isEnabled());
    EXPECT_TRUE(rig.d->tmrInit().isEnabled());
    EXPECT_EQ(rig.d->tmrInit().interval(), 100);

    rig.exec(QStringLiteral("DROP TRIGGER fail_b"));
    const qsizetype reconnect = rig.host.lines.size();
    rig.timers.advance(100);
    // The gateway stays logged on: only the database step runs.
    EXPECT_EQ(rig.linesSince(reconnect), (QStringList{QStringLiteral("正在连接数据库......"),
                                                      QStringLiteral("数据库已连接!")}));
    ASSERT_TRUE(rig.d->tmrSend().isEnabled());
    // The gateway accepted b before its update failed: the reconnection writes that result, so
    // the upkeep does not return b to pending and b never reaches the gateway a second time.
    EXPECT_EQ(rig.d->heldOutcomeCount(), 0);
    EXPECT_EQ(rig.status(b), 1);
    EXPECT_EQ(rig.field(b, QStringLiteral("SvrID")).toInt(), bSvrId);

    // d was claimed and never submitted: the reconnection gives it back, and the next send tick
    // sends it, not the upkeep a minute later.
    EXPECT_EQ(rig.status(d), 0);
    EXPECT_EQ(rig.sim.submitted().size(), 3u);
    rig.timers.advance(500);
    EXPECT_EQ(rig.status(d), 1);
    ASSERT_EQ(rig.sim.submitted().size(), 4u);
    EXPECT_EQ(rig.sim.submitted()[3].msgId, std::to_string(d));
}

// A gateway answering at once: the answers of a few milliseconds are written in one commit. One
// row refusing its update fails the group; every answer of it is kept, written at the
// reconnection, and no row reaches the gateway twice.
TEST_F(SendCycle, AFailedGroupOfResultsKeepsEveryAnswerAndSendsNothingTwice) {
    std::vector<int> ids;
    for (int i = 1; i <= 4; ++i)
        ids.push_back(rig.addRow(QStringLiteral("1380000000%1").arg(i)));
    rig.exec(QStringLiteral("CREATE TRIGGER fail_b BEFORE UPDATE OF CurrStatu ON MTSMS "
                            "WHEN NEW.CurrStatu=1 AND OLD.MsgID=") +
             QString::number(ids[1]) +
             QStringLiteral(" BEGIN SELECT RAISE(ABORT,'disk on fire'); END"));
    const qsizetype mark = rig.host.lines.size();
    rig.sendTick();

    // A slow machine may have written a on its own before b joined a group: every answer is
    // either in its row or kept, never both, never neither.
    const QStringList lines = rig.linesSince(mark);
    ASSERT_EQ(lines.size(), 6) << lines.join(u'\n').toStdString();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(lines[i].contains(QStringLiteral("1380000000%1").arg(i + 1)));
    EXPECT_TRUE(lines[4].contains(QStringLiteral("disk on fire")));
    ASSERT_EQ(rig.sim.submitted().size(), 4u);
    EXPECT_FALSE(rig.d->dbConnected());
    int written = 0;
    for (int id : ids)
        written += rig.status(id) == 1 ? 1 : 0;
    EXPECT_EQ(rig.status(ids[1]), -1);
    EXPECT_EQ(written + rig.d->heldOutcomeCount(), 4);

    rig.exec(QStringLiteral("DROP TRIGGER fail_b"));
    rig.timers.advance(rig.d->tmrInit().interval());
    ASSERT_TRUE(rig.d->dbConnected());
    EXPECT_EQ(rig.d->heldOutcomeCount(), 0);
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(rig.status(ids[i]), 1);
        EXPECT_EQ(rig.field(ids[i], QStringLiteral("SvrID")).toInt(), rig.sim.submitted()[i].svrId);
    }
    rig.timers.advance(61000);
    EXPECT_EQ(rig.sim.submitted().size(), 4u);
}

// A result the row still refuses after the reconnection stays held, whatever the error, and
// says so at each try; its row stays claimed through the upkeeps (it was submitted), so it never
// reaches the gateway twice, and the first upkeep after the row takes it writes it.
TEST_F(SendCycle, ResultRefusedAgainAfterReconnectionIsKeptUntilItsRowTakesIt) {
    const int a = rig.addRow(QStringLiteral("13800000001"));
    rig.exec(QStringLiteral("CREATE TRIGGER fail_a BEFORE UPDATE OF CurrStatu ON MTSMS "
                            "WHEN NEW.CurrStatu=1 BEGIN SELECT RAISE(ABORT,'disk on fire'); END"));
    rig.sendTick();
    EXPECT_EQ(rig.d->heldOutcomeCount(), 1);
    // The connection got nothing done: the next try comes a second later.
    rig.timers.advance(1000);
    ASSERT_TRUE(rig.d->dbConnected());
    EXPECT_EQ(rig.d->heldOutcomeCount(), 1);
    EXPECT_EQ(rig.status(a), -1);
    EXPECT_TRUE(rig.host.diagnostics.join(u'\n').contains(QStringLiteral("disk on fire")));
    const std::int32_t svrId = rig.sim.submitted().at(0).svrId;

    rig.timers.advance(3 * 60000);
    EXPECT_EQ(rig.status(a), -1);
    EXPECT_EQ(rig.d->heldOutcomeCount(), 1);
    EXPECT_EQ(rig.sim.submitted().size(), 1u);

    rig.exec(QStringLiteral("DROP TRIGGER fail_a"));
    rig.timers.advance(60000);
    EXPECT_EQ(rig.d->heldOutcomeCount(), 0);
    EXPECT_EQ(rig.status(a), 1);
    EXPECT_EQ(rig.field(a, QStringLiteral("SvrID")).toInt(), svrId);
    EXPECT_EQ(rig.sim.submitted().size(), 1u);
}

// A store that takes the connection and refuses the first write: tried again after 1, 2, 4 ...
// up to 30 seconds with one log line per try, not every tenth of a second; a pass that works
// starts the count over, and a failure after work is tried again at once as designed.
TEST_F(SendCycle, AStoreThatFailsRightAfterConnectingIsTriedWithGrowingWaits) {
    rig.addRow(QStringLiteral("13800000001"));
    rig.exec(QStringLiteral("CREATE TRIGGER ro BEFORE UPDATE OF CurrStatu ON MTSMS WHEN "
                            "NEW.CurrStatu=-1 BEGIN SELECT RAISE(ABORT,'attempt to write a "
                            "readonly database'); END"));
    rig.sendTick();
    ASSERT_FALSE(rig.d->dbConnected());
    std::vector<int> waits{rig.d->tmrInit().interval()};
    for (int i = 0; i < 6; ++i) {
        const qsizetype lines = rig.host.lines.size();
        const qsizetype diagnostics = rig.host.diagnostics.size();
        rig.timers.advance(waits.back()); // reconnects
        ASSERT_TRUE(rig.d->dbConnected());
        rig.timers.advance(500); // the send tick fails again
        ASSERT_FALSE(rig.d->dbConnected());
        const QStringList added = rig.host.lines.mid(lines);
        ASSERT_EQ(added.size(), 1) << added.join(u'\n').toStdString();
        EXPECT_TRUE(added[0].startsWith(QStringLiteral("数据库操作失败！")));
        EXPECT_TRUE(added[0].contains(QStringLiteral("readonly database")));
        ASSERT_EQ(rig.host.diagnostics.size(), diagnostics + 1);
        EXPECT_TRUE(rig.host.diagnostics.last().contains(QStringLiteral("next try in")));
        waits.push_back(rig.d->tmrInit().interval());
    }
    EXPECT_EQ(waits, (std::vector<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));

    rig.exec(QStringLiteral("DROP TRIGGER ro"));
    rig.timers.advance(30000 + 500);
    EXPECT_TRUE(rig.d->dbConnected());
    ASSERT_EQ(rig.sim.submitted().size(), 1u);
    // Worked: the next failure is the designed one, tried again a tenth of a second later.
    rig.addRow(QStringLiteral("13800000002"));
    rig.exec(QStringLiteral("CREATE TRIGGER ro BEFORE UPDATE OF CurrStatu ON MTSMS WHEN "
                            "NEW.CurrStatu=-1 BEGIN SELECT RAISE(ABORT,'full'); END"));
    rig.timers.advance(500);
    EXPECT_FALSE(rig.d->dbConnected());
    EXPECT_EQ(rig.d->tmrInit().interval(), 100);
}

// A pass longer than a minute: the upkeep returns its unsubmitted rows to pending and further
// send ticks arrive, all inside the pass's yields. No row may reach the gateway twice.
TEST_F(SendCycle, UpkeepAndSendTicksInsideALongPassNeverSubmitARowTwice) {
    std::vector<int> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(rig.addRow(QStringLiteral("1380000000") + QString::number(i)));
    int yields = 0;
    rig.host.onYield = [&] {
        ++yields;
        // Every row takes 40 seconds; the event loop delivers every tick that came due.
        rig.timers.advance(40000);
        rig.sendTick();
        rig.upkeepTick();
    };
    rig.sendTick();
    // The rows the pass gave back (their claim grew too old) lie behind its highest claim: the
    // next passes take them, with the same ticks arriving inside their yields.
    rig.timers.advance(120000);
    rig.host.onYield = nullptr;
    // Later passes find nothing left to send.
    rig.timers.advance(120000);

    std::multiset<std::string> sent;
    for (const auto& s : rig.sim.submitted())
        sent.insert(s.msgId);
    EXPECT_EQ(sent.size(), ids.size());
    for (int id : ids) {
        EXPECT_EQ(sent.count(std::to_string(id)), 1u) << "MsgID " << id;
        EXPECT_EQ(rig.status(id), 1);
    }
    EXPECT_GT(yields, 3);
    EXPECT_FALSE(rig.d->sendPassRunning());
}

// A stop in the yield after a's answer: b's request went out the moment that answer came in, so
// the pass takes b's answer too and sends nothing more (c stays claimed for the upkeep).
TEST_F(SendCycle, StopFlagEndsThePassAfterTheRowsOnTheWire) {
    const int a = rig.addRow(QStringLiteral("13800000001"));
    const int b = rig.addRow(QStringLiteral("13800000002"));
    const int c = rig.addRow(QStringLiteral("13800000003"));
    rig.host.dbDialog = [] { return false; }; // confirmed
    rig.host.onYield = [&] { rig.d->mnuDBSetting_Click(); };
    const int writes = rig.host.counterWrites;
    const qsizetype mark = rig.host.lines.size();
    rig.sendTick();
    rig.host.onYield = nullptr;
    ASSERT_EQ(rig.sim.submitted().size(), 2u);
    EXPECT_EQ(rig.status(c), -1);
    EXPECT_EQ(rig.host.counterWrites, writes); // ended without a refresh
    // a and b are written after the yield that disconnected: their results wait for the next
    // connection, and the disconnection is no database failure.
    const QStringList lines = rig.linesSince(mark);
    EXPECT_EQ(lines.filter(QStringLiteral("提交短信到短信网关")).size(), 2);
    for (const QString& line : lines)
        EXPECT_FALSE(line.startsWith(QStringLiteral("数据库操作失败！"))) << line.toStdString();
    EXPECT_EQ(rig.d->heldOutcomeCount(), 2);
    rig.timers.advance(100);
    ASSERT_TRUE(rig.d->dbConnected());
    EXPECT_EQ(rig.d->heldOutcomeCount(), 0);
    EXPECT_EQ(rig.status(a), 1);
    EXPECT_EQ(rig.status(b), 1);
}

// A pass takes BatchSize rows at most; the next batch follows in the same tick, not half a
// second later. The counters are written after each claimed slice where a number changed: here
// every batch is one slice of at most two rows, so three writes of the five panels, and the
// end of a batch adds none (the last slice showed it already).
TEST_F(SendCycle, BatchesFollowEachOtherUntilNothingIsPending) {
    rig.setConfig(QStringLiteral("Database"), QStringLiteral("BatchSize"), QStringLiteral("2"));
    rig.host.dbDialog = [] { return false; }; // confirmed: reconnects and reads the key
    rig.d->mnuDBSetting_Click();
    rig.timers.advance(100);
    ASSERT_TRUE(rig.d->dbConnected());
    ASSERT_EQ(rig.d->batchSize(), 2);
    std::vector<int> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(rig.addRow(QStringLiteral("1380000000") + QString::number(i)));
    const int writes = rig.host.counterWrites;
    rig.sendTick();
    EXPECT_EQ(rig.sim.submitted().size(), 5u);
    for (int id : ids)
        EXPECT_EQ(rig.status(id), 1);
    EXPECT_EQ(rig.host.counterWrites, writes + 3 * 5);
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("5/0/5/0/0"));
}

// SQLite hands out 64-bit row ids once any row was inserted with a large explicit id. Such a
// row is claimed, submitted and recorded as itself, on one session and on several; the row
// whose id matches its low 32 bits is not touched.
class LargeMsgId : public ::testing::TestWithParam<int> {};

TEST_P(LargeMsgId, RowIsClaimedSubmittedOnceAndRecordedAsItself) {
    DispatcherRig rig{sqlite()};
    rig.startUpWithConnections(GetParam());
    ASSERT_TRUE(rig.d->tmrSend().isEnabled());
    rig.exec(QStringLiteral("INSERT INTO MTSMS (MsgID,DesAddr,Content,CurrStatu,SvrID) VALUES "
                            "(5,'13800000005','sent long ago',1,77),"
                            "(4294967301,'13800000006','large',0,0)"));
    rig.sim.setNextMessageId(5012);
    rig.sendTick();
    rig.clock.advanceMs(500);
    rig.sendTick();
    rig.clock.advanceMs(500);
    rig.sendTick();
    const auto submitted = rig.sim.submitted();
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].msgId, "4294967301");
    EXPECT_EQ(
        rig.db.scalar(QStringLiteral("SELECT CurrStatu FROM MTSMS WHERE MsgID=4294967301")).toInt(),
        1);
    EXPECT_EQ(
        rig.db.scalar(QStringLiteral("SELECT SvrID FROM MTSMS WHERE MsgID=4294967301")).toInt(),
        5012);
    EXPECT_EQ(rig.status(5), 1);
    EXPECT_EQ(rig.field(5, QStringLiteral("SvrID")).toInt(), 77);
}

// Rows whose addresses the station refuses itself never reach the gateway: each is failed at
// once with its log line, on one session and on several, and is not returned to pending by the
// upkeep; once corrected, the resend-failed command sends it.
class RefusedHere : public ::testing::TestWithParam<int> {};

TEST_P(RefusedHere, RowsAreFailedAtOnceAndResentOnceCorrected) {
    DispatcherRig rig{sqlite()};
    rig.startUpWithConnections(GetParam());
    ASSERT_TRUE(rig.d->tmrSend().isEnabled());
    struct Case {
        QString des, ext, line;
    };
    const QVector<Case> cases{
        {QStringLiteral(" "), QString(),
         QStringLiteral("提交短信到短信网关；手机号码： ；返回：-2,目标地址错误！")},
        {QStringLiteral("1380013800a"), QString(),
         QStringLiteral("提交短信到短信网关；手机号码：1380013800a；返回：-2,目标地址错误！")},
        {QStringLiteral("13800138000"), QStringLiteral("12x"),
         QStringLiteral("提交短信到短信网关；手机号码：13800138000；返回：-3,扩展地址错误！")},
    };
    QVector<int> ids;
    for (const Case& c : cases)
        ids << rig.addRow(c.des, QStringLiteral("x"), 0, {}, c.ext);
    const qsizetype mark = rig.host.lines.size();
    rig.sendTick();
    const QStringList lines = rig.linesSince(mark);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rig.status(ids[i]), 2) << i;
        EXPECT_TRUE(lines.contains(cases[i].line)) << cases[i].line.toStdString();
    }
    EXPECT_TRUE(rig.sim.submitted().empty());
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("3/0/0/3/0"));
    rig.exec(QStringLiteral("UPDATE MTSMS SET DesAddr='13800138001',SourceAddr=''"));
    rig.d->mnuResend_Click();
    rig.sendTick();
    EXPECT_EQ(rig.sim.submitted().size(), 3u);
    EXPECT_EQ(rig.count(QStringLiteral("CurrStatu=1")), 3);
}

// A result kept in the spool whose row is no longer there (archived, deleted, or a 64-bit
// SQLite id replayed onto a server whose MsgID column cannot hold it) is named when it is given
// up; the rows that are there take theirs.
// An answer an earlier run left in the claim journal that its row does not take yet is held,
// not forgotten with the journal: the row is neither given back nor sent again, and takes the
// answer once it can.
TEST(KeptResult, LeftOverAnswerTheRowRefusesIsHeldNotForgotten) {
    DispatcherRig rig{sqlite()};
    rig.configureDatabase();
    rig.configureGateway();
    const int a = rig.addRow(QStringLiteral("13800000001"), QStringLiteral("a"), -1);
    rig.d.reset();
    {
        ClaimJournal journal(ClaimJournal::fileFor(rig.paths.iniFile));
        journal.claimed({a}, rig.clock.now());
        journal.answered(a, 5012);
    }
    rig.exec(QStringLiteral("CREATE TRIGGER fail_a BEFORE UPDATE OF CurrStatu ON MTSMS "
                            "WHEN NEW.CurrStatu=1 BEGIN SELECT RAISE(ABORT,'disk on fire'); END"));
    rig.d = std::make_unique<Dispatcher>(rig.host, rig.clock, rig.paths, rig.timers);
    rig.startUp();
    ASSERT_TRUE(rig.d->dbConnected());
    EXPECT_EQ(rig.d->heldOutcomeCount(), 1);
    EXPECT_EQ(rig.status(a), -1);
    rig.timers.advance(3 * 60000);
    EXPECT_EQ(rig.status(a), -1);
    EXPECT_TRUE(rig.sim.submitted().empty());

    rig.exec(QStringLiteral("DROP TRIGGER fail_a"));
    rig.timers.advance(60000);
    EXPECT_EQ(rig.d->heldOutcomeCount(), 0);
    EXPECT_EQ(rig.status(a), 1);
    EXPECT_EQ(rig.field(a, QStringLiteral("SvrID")).toInt(), 5012);
    EXPECT_TRUE(rig.sim.submitted().empty());
}

TEST(KeptResult, WithoutItsRowIsNamedWhenGivenUp) {
    DispatcherRig rig{sqlite()};
    rig.configureDatabase();
    rig.configureGateway();
    const int present = rig.addRow(QStringLiteral("13800000001"), QStringLiteral("a"), -1);
    rig.d.reset(); // the spool is read when the station is made
    {
        Spool spool(Spool::fileFor(rig.paths.iniFile));
        for (const qint64 id : {static_cast<qint64>(present), qint64{4294967301}}) {
            Spool::Entry e;
            e.kind = Spool::Kind::Outcome;
            e.iMsgID = id;
            e.rc = 5012;
            spool.add(e);
        }
    }
    rig.d = std::make_unique<Dispatcher>(rig.host, rig.clock, rig.paths, rig.timers);
    rig.startUp();
    ASSERT_TRUE(rig.d->dbConnected());
    EXPECT_EQ(rig.status(present), 1);
    const QString said = rig.host.diagnostics.join(u'\n');
    EXPECT_TRUE(said.contains(QStringLiteral("message 4294967301 (5012) matches no row")))
        << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("message %1 ").arg(present))) << said.toStdString();
    EXPECT_EQ(Spool(Spool::fileFor(rig.paths.iniFile)).count(Spool::Kind::Outcome), 0);
}

// The embedded store's file deleted and made again under the running station (a restore, an
// administrator's clean-up): the station notices at its next pass, says so, and works on the
// file that now has the name, where it kept writing to the deleted one.
TEST(StoreFile, ReplacedUnderTheStationIsNoticedAndUsed) {
    DispatcherRig rig{sqlite()};
    rig.configureDatabase();
    rig.configureGateway();
    rig.startUp();
    ASSERT_TRUE(rig.d->tmrSend().isEnabled());
    const QString connect = rig.db.connectionString();
    const QString file = connect.section(QStringLiteral("Database="), 1);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
    Connection fresh(QFileInfo(file).absolutePath());
    fresh.Open(connect);
    ASSERT_TRUE(EmbeddedTables::createMissing(fresh));
    fresh.Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr,SourceAddr,Content) VALUES "
                                 "('13800000001','','in the new file')"));
    const qsizetype mark = rig.host.lines.size();
    rig.sendTick();
    rig.timers.advance(1000); // the start-up pass connects again, after the first back-off wait
    rig.sendTick();
    const QString said = (rig.linesSince(mark) + rig.host.diagnostics).join(u'\n');
    EXPECT_TRUE(said.contains(file)) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("connecting again"))) << said.toStdString();
    Recordset rs;
    rs.Open(QStringLiteral("SELECT CurrStatu FROM MTSMS"), fresh);
    ASSERT_FALSE(rs.Eof());
    EXPECT_EQ(rs.Field0().toInt(), 1);
    EXPECT_EQ(rig.sim.submitted().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sessions, RefusedHere, ::testing::Values(1, 4), [](const auto& info) {
    return "Connections" + std::to_string(info.param);
});

INSTANTIATE_TEST_SUITE_P(Sessions, LargeMsgId, ::testing::Values(1, 4), [](const auto& info) {
    return "Connections" + std::to_string(info.param);
});

} // namespace
