// Incoming messages from the gateway's poll into MOSMS, and the client's reports in the log.
#include "spool/Spool.h"
#include "store/Recordset.h"
#include "tests/support/DispatcherRig.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const TestBackend& sqlite() {
    static const TestBackend b = allTestBackends().first();
    return b;
}

class Intake : public ::testing::Test {
protected:
    void SetUp() override {
        rig.configureDatabase();
        rig.configureGateway();
        rig.startUp();
        ASSERT_TRUE(rig.d->gwLogon());
    }
    QStringList moRow(const QString& where = {}) {
        Recordset rs;
        rs.Open(QStringLiteral("SELECT ReceiveAddr,SourceAddr,Content,SvrID,Remark FROM MOSMS") +
                    (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
                rig.db.connection());
        QStringList out;
        if (!rs.Eof()) {
            const auto rows = rs.GetRows();
            for (const auto& field : rows)
                out << field[0].toString();
        }
        return out;
    }
    DispatcherRig rig{sqlite()};
};

TEST_F(Intake, QuotesAndBackslashesAreStoredUnchanged) {
    const std::string content = "It's O'Brien\\'s \\\\ path C:\\new\\table '' end";
    rig.sim.queueMO({"1065'7", "13800000000", content, "2026-05-20 10:00:00'", "4242"});
    const qsizetype mark = rig.host.lines.size();
    rig.pollIncoming();

    EXPECT_EQ(moRow(), (QStringList{QStringLiteral("1065'7"), QStringLiteral("13800000000"),
                                    QString::fromStdString(content), QStringLiteral("4242"),
                                    QStringLiteral("2026-05-20 10:00:00'")}));
    EXPECT_EQ(rig.linesSince(mark),
              QStringList{QStringLiteral("1065'7端口收到来自13800000000的上行短信！")});
    EXPECT_EQ(rig.host.counters.value(QStringLiteral("mosms")), QStringLiteral("1"));
}

TEST_F(Intake, MessagesOfOnePollAreStoredInReplyOrder) {
    rig.sim.queueMO({"", "13800000001", "one", "t1", "1"});
    rig.sim.queueMO({"10657", "13800000002", "two", "t2", "2"});
    const qsizetype mark = rig.host.lines.size();
    rig.pollIncoming();
    EXPECT_EQ(rig.count({}, QStringLiteral("MOSMS")), 2);
    // An empty receiving address gives a line that begins with the fixed text.
    EXPECT_EQ(rig.linesSince(mark),
              (QStringList{QStringLiteral("端口收到来自13800000001的上行短信！"),
                           QStringLiteral("10657端口收到来自13800000002的上行短信！")}));
    EXPECT_EQ(rig.db.scalar(QStringLiteral("SELECT Content FROM MOSMS WHERE SvrID=2")).toString(),
              QStringLiteral("two"));
}

struct IllFormedCase {
    const char* name;
    std::string content; ///< raw bytes inside <Content>
    QString stored;      ///< what MOSMS gets
};

class IllFormedReply : public Intake, public ::testing::WithParamInterface<IllFormedCase> {};

// A reply under a utf-8 declaration with a control character or bytes that are not UTF-8 was
// rejected whole, its messages lost, and nothing said at the default log level. It is kept as
// it came beside the spool (0600), named in the log, and read leniently: no message is lost.
TEST_P(IllFormedReply, IsKeptNamedInTheLogAndReadLeniently) {
    const IllFormedCase& c = GetParam();
    GatewaySimulator::Behaviour b;
    b.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><R><N>2</N><M>ok</M><L>"
             "<MOMsg><ReceiveAddr>10657</ReceiveAddr><SourceAddr>13900000001</SourceAddr>"
             "<Content>" +
             c.content +
             "</Content><ReceiveTime>2026-05-20 10:00:00</ReceiveTime><SvrID>801</SvrID></MOMsg>"
             "<MOMsg><ReceiveAddr>10657</ReceiveAddr><SourceAddr>13900000002</SourceAddr>"
             "<Content>intact</Content><ReceiveTime>2026-05-20 10:00:01</ReceiveTime>"
             "<SvrID>802</SvrID></MOMsg></L></R>";
    b.remaining = 1;
    rig.sim.setBehaviour(GatewaySimulator::Endpoint::MOPoll, b);
    const qsizetype mark = rig.host.lines.size();
    rig.pollIncoming();
    EXPECT_EQ(rig.count({}, QStringLiteral("MOSMS")), 2);
    EXPECT_EQ(rig.db.scalar(QStringLiteral("SELECT Content FROM MOSMS WHERE SvrID=801")).toString(),
              c.stored);
    const QStringList lines = rig.linesSince(mark);
    const QStringList kept = lines.filter(QStringLiteral("原文已保存到"));
    ASSERT_EQ(kept.size(), 1) << lines.join(u'\n').toStdString();
    const QString file = kept[0].section(QStringLiteral("原文已保存到"), 1);
    EXPECT_TRUE(file.startsWith(rig.d->spool().file())) << file.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    EXPECT_EQ(f.readAll(), QByteArray::fromStdString(*b.body));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

INSTANTIATE_TEST_SUITE_P(Cases, IllFormedReply,
                         ::testing::Values(IllFormedCase{"ControlCharacter", "bell\x07here",
                                                         QStringLiteral("bellhere")},
                                           IllFormedCase{"InvalidUtf8", "caf\xE9 \xFF",
                                                         QStringLiteral("caf\uFFFD \uFFFD")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Intake, ClientReportsAreLoggedOnlyWithTheDetailedLogFlag) {
    qsizetype mark = rig.host.lines.size();
    rig.pollIncoming();
    EXPECT_TRUE(rig.linesSince(mark).isEmpty());

    rig.d->mnuLogStyle_Click();
    EXPECT_TRUE(rig.host.logStyleChecked);
    mark = rig.host.lines.size();
    rig.pollIncoming();
    // Each report adds one line with its text alone; the number is not logged.
    EXPECT_EQ(rig.linesSince(mark), (QStringList{QStringLiteral("检测上行短消息..."),
                                                 QStringLiteral("返回0，没有新上行短消息！")}));
}

// The gateway hands a message out once; one that arrives while the database is away is kept and
// stored after the reconnection instead of being lost.
TEST_F(Intake, MessageArrivingWhileDisconnectedIsStoredAfterReconnection) {
    rig.host.dbDialog = [] { return false; };
    rig.d->mnuDBSetting_Click(); // disconnects; the new start-up pass is 100 ms away
    ASSERT_FALSE(rig.d->dbConnected());
    rig.sim.queueMO({"10657", "13800000003", "while away", "t", "77"});
    const qsizetype mark = rig.host.lines.size();
    rig.pollIncoming();

    EXPECT_EQ(rig.linesSince(mark),
              QStringList{QStringLiteral("10657端口收到来自13800000003的上行短信！")});
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("0/0/0/0/0"));
    EXPECT_EQ(rig.count({}, QStringLiteral("MOSMS")), 0);
    EXPECT_EQ(rig.d->heldIncomingCount(), 1);

    rig.timers.advance(100);
    ASSERT_TRUE(rig.d->dbConnected());
    EXPECT_EQ(rig.d->heldIncomingCount(), 0);
    EXPECT_EQ(moRow(), (QStringList{QStringLiteral("10657"), QStringLiteral("13800000003"),
                                    QStringLiteral("while away"), QStringLiteral("77"),
                                    QStringLiteral("t")}));
}

// A message still held when the service stops cannot be fetched again: it waits in the spool
// beside the settings file, the stop says so, and the next start stores it, once.
TEST_F(Intake, MessageHeldAtTheStopWaitsInTheSpoolForTheNextStart) {
    rig.host.dbDialog = [] { return false; };
    rig.d->mnuDBSetting_Click();
    rig.sim.queueMO({"10657", "13800000003", "still here", "t9", "77"});
    rig.sim.queueMO({"10657", "13800000004", "and me", "t10", "78"});
    rig.pollIncoming();
    ASSERT_EQ(rig.d->heldIncomingCount(), 2);
    rig.d->QueryUnload(2);
    const QString diag = rig.host.diagnostics.join(u'\n');
    EXPECT_TRUE(diag.contains(rig.paths.programFolder + QStringLiteral("/smsclient.spool")))
        << diag.toStdString();
    EXPECT_TRUE(diag.contains(QStringLiteral("2 incoming"))) << diag.toStdString();

    rig.d.reset();
    rig.d = std::make_unique<Dispatcher>(rig.host, rig.clock, rig.paths, rig.timers);
    EXPECT_EQ(rig.d->heldIncomingCount(), 2);
    rig.startUp();
    ASSERT_TRUE(rig.d->dbConnected());
    EXPECT_EQ(rig.d->heldIncomingCount(), 0);
    EXPECT_EQ(rig.count({}, QStringLiteral("MOSMS")), 2);
    EXPECT_EQ(rig.db.scalar(QStringLiteral("SELECT Content FROM MOSMS ORDER BY MsgID")).toString(),
              QStringLiteral("still here"));
    rig.d.reset();
    rig.d = std::make_unique<Dispatcher>(rig.host, rig.clock, rig.paths, rig.timers);
    rig.startUp();
    EXPECT_EQ(rig.count({}, QStringLiteral("MOSMS")), 2);
}

// A message the connected database keeps refusing is given up after a few tries and never holds
// back the messages that arrive after it.
TEST_F(Intake, RefusedMessageDoesNotHoldBackLaterOnes) {
    rig.db.connection().Execute(QStringLiteral(
        "CREATE TRIGGER refuse_poison BEFORE INSERT ON MOSMS WHEN NEW.Content='poison' "
        "BEGIN SELECT RAISE(ABORT,'refused'); END"));
    rig.sim.queueMO({"10657", "13800000001", "poison", "t1", "1"});
    rig.sim.queueMO({"10657", "13800000002", "good", "t2", "2"});
    rig.pollIncoming();
    EXPECT_EQ(rig.count({}, QStringLiteral("MOSMS")), 1);
    EXPECT_EQ(rig.db.scalar(QStringLiteral("SELECT Content FROM MOSMS")).toString(),
              QStringLiteral("good"));
    EXPECT_EQ(rig.d->heldIncomingCount(), 1);

    // Each arrival gives it one more try; a refusal counts when another message was stored in
    // the same try (once so far), and the third such refusal gives it up.
    rig.sim.queueMO({"10657", "13800000003", "later", "t3", "3"});
    rig.pollIncoming();
    EXPECT_EQ(rig.d->heldIncomingCount(), 1);
    rig.sim.queueMO({"10657", "13800000004", "last", "t4", "4"});
    rig.pollIncoming();
    EXPECT_EQ(rig.d->heldIncomingCount(), 0);
    EXPECT_EQ(rig.count({}, QStringLiteral("MOSMS")), 3);
}

// A connected database that refuses every insert (here: MOSMS is missing, as before
// --create-tables) gives up nothing: the messages wait, however many tries they get, and are
// stored in their order once the table is back.
TEST_F(Intake, DatabaseRefusingEveryMessageGivesUpNone) {
    rig.db.connection().Execute(QStringLiteral("ALTER TABLE MOSMS RENAME TO MOSMS_AWAY"));
    for (int i = 1; i <= 4; ++i) {
        rig.sim.queueMO({"10657", "1380000000" + std::to_string(i), "m" + std::to_string(i), "t",
                         std::to_string(i)});
        rig.pollIncoming();
    }
    rig.timers.advance(100); // reconnections give every held message a try as well
    EXPECT_EQ(rig.d->heldIncomingCount(), 4);
    EXPECT_FALSE(rig.host.diagnostics.join(u'\n').contains(QStringLiteral("given up")));

    rig.db.connection().Execute(QStringLiteral("ALTER TABLE MOSMS_AWAY RENAME TO MOSMS"));
    rig.sim.queueMO({"10657", "13800000005", "m5", "t", "5"});
    rig.pollIncoming();
    EXPECT_EQ(rig.d->heldIncomingCount(), 0);
    Recordset rs;
    rs.Open(QStringLiteral("SELECT Content FROM MOSMS ORDER BY MsgID"), rig.db.connection());
    const auto rows = rs.GetRows();
    QStringList contents;
    for (const QVariant& v : rows[0])
        contents << v.toString();
    EXPECT_EQ(contents,
              (QStringList{QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3"),
                           QStringLiteral("m4"), QStringLiteral("m5")}));
}

} // namespace
