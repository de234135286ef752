// The gateway's numbers at the width each store holds, rows whose values cannot be read, and
// requests the gateway's server refuses as too long: on every store, one session and several.
#include "store/DispatcherSql.h"
#include "tests/support/DispatcherRig.h"

#include <gtest/gtest.h>
#include <map>

namespace {

using Endpoint = GatewaySimulator::Endpoint;

struct StoreAndSessions {
    TestBackend backend;
    int sessions;
};

std::vector<StoreAndSessions> cases() {
    std::vector<StoreAndSessions> out;
    for (const TestBackend& b : allTestBackends())
        for (int sessions : {1, 4})
            out.push_back({b, sessions});
    return out;
}

class GatewayNumbers : public ::testing::TestWithParam<StoreAndSessions> {
protected:
    void SetUp() override {
        SMSCLIENT_REQUIRE_BACKEND(rig.db);
        rig.startUpWithConnections(GetParam().sessions);
        ASSERT_TRUE(rig.d->tmrSend().isEnabled());
    }
    bool wide() const { return rig.db.kind() == SchemaKind::SQLite; }
    DispatcherRig rig{GetParam().backend};
};

// The gateway's number crosses 2^31 between two rows. It was an overflow: the row stayed
// claimed and was sent again every minute. Where SvrID holds 64 bits the row keeps the number;
// where it holds 32 (the server schemas' INT) the row is sent with SvrID 0 and one line names
// the number. Neither is ever sent again.
TEST_P(GatewayNumbers, ANumberPastThirtyTwoBitsIsSentOnceAndKeptWhereTheStoreHoldsIt) {
    const int a = rig.addRow(QStringLiteral("13800000001"));
    const int b = rig.addRow(QStringLiteral("13800000002"));
    rig.sim.setNextMessageId(2147483647);
    const qsizetype mark = rig.host.lines.size();
    rig.sendTick();
    EXPECT_EQ(rig.status(a), 1);
    EXPECT_EQ(rig.status(b), 1);
    // With several sessions either row may get either number.
    std::map<int, qint64> svrIdOf;
    for (const auto& sub : rig.sim.submitted())
        svrIdOf[std::stoi(sub.msgId)] = sub.svrId;
    ASSERT_EQ(svrIdOf.size(), 2u);
    const int wideRow = svrIdOf.at(a) == 2147483648 ? a : b;
    const int narrowRow = wideRow == a ? b : a;
    EXPECT_EQ(svrIdOf.at(narrowRow), 2147483647);
    EXPECT_EQ(rig.field(narrowRow, QStringLiteral("SvrID")).toLongLong(), 2147483647);
    EXPECT_EQ(rig.field(wideRow, QStringLiteral("SvrID")).toLongLong(), wide() ? 2147483648 : 0);
    const QStringList said = rig.linesSince(mark).filter(QStringLiteral("2147483648"));
    QStringList expected{
        QStringLiteral("提交短信到短信网关；手机号码：1380000000%1；返回：2147483648,"
                       "提交成功！")
            .arg(wideRow == a ? 1 : 2)};
    if (!wide())
        expected << QStringLiteral("短信网关的编号2147483648超出数据库SvrID列的范围（最大"
                                   "2147483647）：MsgID=%1记为已发送，SvrID记为0")
                        .arg(wideRow);
    EXPECT_EQ(said, expected);
    // An hour of upkeep and send ticks later, still one submit per row.
    for (int i = 0; i < 3; ++i) {
        rig.clock.advanceSecs(61);
        rig.upkeepTick();
        rig.sendTick();
    }
    EXPECT_EQ(rig.sim.submitted().size(), 2u);
    EXPECT_EQ(rig.host.counterText().section(u'/', 2, 2), QStringLiteral("2"));
}

// HTTP 414: the content makes a request address the gateway's server refuses. The row came
// back every minute and was refused every time; it fails at once, with the designed line.
TEST_P(GatewayNumbers, ARequestTooLongForTheGatewaysServerFailsItsRow) {
    if (!wide())
        GTEST_SKIP() << "the server schemas' Content holds 70 characters";
    const int a = rig.addRow(QStringLiteral("13800000001"), QString(10000, u'长'));
    const int b = rig.addRow(QStringLiteral("13800000002"), QStringLiteral("short"));
    const qsizetype mark = rig.host.lines.size();
    rig.sendTick();
    EXPECT_EQ(rig.status(a), 2);
    EXPECT_EQ(rig.status(b), 1);
    EXPECT_TRUE(rig.linesSince(mark).contains(
        QStringLiteral("提交短信到短信网关；手机号码：13800000001；返回：-200414,SubmitMsg "
                       "发生异常！HTTP 414 URI Too Long")))
        << rig.linesSince(mark).join(u'\n').toStdString();
    rig.clock.advanceSecs(61);
    rig.upkeepTick();
    rig.sendTick();
    EXPECT_EQ(rig.status(a), 2);
}

// An incoming message's SvrID past 32 bits: kept as it is where the store holds it, else
// stored with 0 and said. The message itself is stored either way.
TEST_P(GatewayNumbers, AnIncomingNumberPastThirtyTwoBitsIsStoredAsTheStoreHoldsIt) {
    rig.sim.queueMO({"10657", "13900000001", "wide", "2026-05-20 10:00:00", "2147483648"});
    const qsizetype mark = rig.host.lines.size();
    rig.pollIncoming();
    EXPECT_EQ(rig.db.scalar(QStringLiteral("SELECT SvrID FROM MOSMS")).toLongLong(),
              wide() ? 2147483648 : 0);
    QStringList expected{QStringLiteral("10657端口收到来自13900000001的上行短信！")};
    if (!wide())
        expected << QStringLiteral(
            "上行短信的网关编号2147483648超出数据库SvrID列的范围（最大2147483647），SvrID记为0");
    EXPECT_EQ(rig.linesSince(mark), expected);
}

// A result held for the next connection (its row refused the update) keeps its number past 32
// bits through the spool, and is written once the store takes it.
TEST(HeldNumber, PastThirtyTwoBitsIsWrittenAtTheNextConnectionAsItCame) {
    DispatcherRig rig{allTestBackends().first()};
    rig.startUpWithConnections(1);
    const int a = rig.addRow(QStringLiteral("13800000001"));
    rig.sim.setNextMessageId(4294967296);
    rig.exec(QStringLiteral("CREATE TRIGGER fail_a BEFORE UPDATE OF CurrStatu ON MTSMS "
                            "WHEN NEW.CurrStatu=1 BEGIN SELECT RAISE(ABORT,'disk on fire'); END"));
    rig.sendTick();
    EXPECT_EQ(rig.d->heldOutcomeCount(), 1);
    rig.exec(QStringLiteral("DROP TRIGGER fail_a"));
    rig.timers.advance(1000);
    ASSERT_TRUE(rig.d->dbConnected());
    EXPECT_EQ(rig.d->heldOutcomeCount(), 0);
    EXPECT_EQ(rig.status(a), 1);
    EXPECT_EQ(rig.field(a, QStringLiteral("SvrID")).toLongLong(), 4294967296);
    EXPECT_EQ(rig.sim.submitted().size(), 1u);
}

struct UnreadableCase {
    const char* name;
    bool designedStatements; ///< the Access kind: every pending row claimed at once
};

class UnreadableRows : public ::testing::TestWithParam<UnreadableCase> {};

// An application's own MTSMS, where MsgID is not SQLite's row id, can hold a text there (or
// NULL), and Content can hold bytes that are not text. Such a row went out as MsgID=0 twice a
// second for ever; it is failed once, named in one line, and never reaches the gateway. The
// rows beside it are sent as ever.
TEST_P(UnreadableRows, AreFailedOnceWithALineAndNeverSent) {
    DispatcherRig rig{allTestBackends().first()};
    rig.exec(QStringLiteral("DROP TABLE MTSMS"));
    rig.exec(QStringLiteral(
        "CREATE TABLE MTSMS (MsgID INT, DesAddr VARCHAR(20) NOT NULL DEFAULT '', SourceAddr "
        "VARCHAR(20) NOT NULL DEFAULT '', Content NVARCHAR(70) NOT NULL DEFAULT '', CreateTime "
        "DATETIME NOT NULL DEFAULT (datetime('now','localtime')), CurrStatu INTEGER NOT NULL "
        "DEFAULT 0, CalloutTime DATETIME NOT NULL DEFAULT '1899-12-30', SvrID INTEGER NOT NULL "
        "DEFAULT 0, Remark VARCHAR(50) NOT NULL DEFAULT '')"));
    rig.exec(QStringLiteral("INSERT INTO MTSMS (MsgID,DesAddr,Content) VALUES "
                            "('A-17','13800000001','text id'),(NULL,'13800000002','no id'),"
                            "(19,'13800000003',X'C3FF'),(20,'13800000004','fine')"));
    if (GetParam().designedStatements) {
        const QString file = rig.db.connectionString().section(QStringLiteral("Database="), 1);
        rig.configureGateway();
        rig.setConfig(QStringLiteral("Database"), QStringLiteral("DBType"),
                      QStringLiteral("Microsoft Access"));
        rig.setConfig(QStringLiteral("Database"), QStringLiteral("AccessFile"), file);
        rig.startUp();
    } else {
        rig.startUpWithConnections(1);
    }
    ASSERT_TRUE(rig.d->tmrSend().isEnabled());
    const qsizetype mark = rig.host.lines.size();
    rig.sendTick();
    rig.clock.advanceMs(500);
    rig.sendTick();
    // Named in the order the claim read them (the engine's), before the row beside them goes.
    QStringList lines = rig.linesSince(mark);
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines.takeLast(),
              QStringLiteral("提交短信到短信网关；手机号码：13800000004；返回：1001,提交成功！"));
    lines.sort();
    const QString failed = QStringLiteral("的记录无法读取（%1），已置为失败，不会提交");
    EXPECT_EQ(
        lines,
        (QStringList{
            QStringLiteral("MTSMS中MsgID为'19'") + failed.arg(QStringLiteral("Content不是文本")),
            QStringLiteral("MTSMS中MsgID为'A-17'") + failed.arg(QStringLiteral("MsgID不是整数")),
            QStringLiteral("MTSMS中MsgID为NULL") + failed.arg(QStringLiteral("MsgID不是整数"))}));
    EXPECT_EQ(rig.count(QStringLiteral("CurrStatu=2")), 3);
    ASSERT_EQ(rig.sim.submitted().size(), 1u);
    EXPECT_EQ(rig.sim.submitted()[0].msgId, "20");
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("4/0/1/3/0"));
}

INSTANTIATE_TEST_SUITE_P(Claims, UnreadableRows,
                         ::testing::Values(UnreadableCase{"RowLocks", false},
                                           UnreadableCase{"DesignedStatements", true}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Stores, GatewayNumbers, ::testing::ValuesIn(cases()),
                         [](const auto& info) {
                             return testBackendName({info.param.backend, info.index}) + "_" +
                                    std::to_string(info.param.sessions) + "Sessions";
                         });

} // namespace
