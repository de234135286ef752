// The smsclient binary, headless in its own process, against the simulator answering as a
// hostile gateway might: numbers past 32 bits, a web server's page with status 200, incoming
// messages that cannot be read, a content too long for a request, rows an application stored
// with values of the wrong type.
#include "store/Recordset.h"
#include "tests/process/StationProcess.h"
#include "tests/support/StationProcessFixture.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using Endpoint = GatewaySimulator::Endpoint;

class GatewayAnswers : public StationProcessFixture {
protected:
    void SetUp() override {
        StationProcessFixture::SetUp();
        configureAll();
    }
    void start() { ASSERT_TRUE(startStation(proc, paths.iniFile)); }
    qint64 scalar(const QString& sql) { return db.scalar(sql).toLongLong(); }
    /** CurrStatu and SvrID of every row, in MsgID order: "1/2147483648". */
    QStringList rows() {
        Recordset rs;
        rs.Open(QStringLiteral("SELECT CurrStatu,SvrID FROM MTSMS ORDER BY MsgID"),
                db.connection());
        QStringList out;
        if (!rs.Eof()) {
            const auto f = rs.GetRows();
            for (qsizetype i = 0; i < f[0].size(); ++i)
                out << f[0][i].toString() + u'/' + f[1][i].toString();
        }
        return out;
    }
    /** Waits until `count` rows have `status` and the log has `line` (the console's lines come
     *  a few milliseconds after the station hands them over). */
    bool settled(int status, qint64 count, const QString& line) {
        return waitFor(
            [&] {
                return scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=%1")
                                  .arg(status)) == count &&
                       out.contains(line);
            },
            20000);
    }
    /** Waits until the station has logged `n` submissions (each row is logged once a try). */
    bool submitted(int n) {
        return waitFor([&] { return out.count(QStringLiteral("提交短信到短信网关")) >= n; }, 20000);
    }
    void insert(int rows, const QString& content = QStringLiteral("m")) {
        for (int i = 0; i < rows; ++i)
            db.connection().Execute(
                QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES ('1380013800%1',?)")
                    .arg(i),
                {content});
    }
    OwnKeyFile keys;
};

// The simulator's numbers cross 2^31 between the second and the third row. The third was an
// overflow (-6): claimed, and sent again every minute until the next day. On the embedded
// store, whose SvrID holds 64 bits, every row is sent once and keeps the gateway's number.
TEST_F(GatewayAnswers, NumbersPastThirtyTwoBitsAreRecordedAndNothingIsSentTwice) {
    sim.setNextMessageId(2147483646);
    insert(3);
    start();
    ASSERT_TRUE(settled(1, 3, QStringLiteral("；返回：2147483648,提交成功！")))
        << out.toStdString() << err.toStdString();
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("1/2147483646"), QStringLiteral("1/2147483647"),
                                   QStringLiteral("1/2147483648")}));
    for (const auto& [msgId, times] : submissionsPerMsgId(sim))
        EXPECT_EQ(times, 1) << msgId;
}

// A proxy's page for an absent gateway, served with status 200, was read as the result 503: the
// row was marked sent with SvrID 503. It is a failed request: the row stays claimed for a retry.
TEST_F(GatewayAnswers, AnHtmlPageWithStatus200IsAFailedRequestNeverAResult) {
    GatewaySimulator::Behaviour page;
    page.fault = GatewaySimulator::Fault::HtmlPage;
    sim.setBehaviour(Endpoint::Submit, page);
    insert(1);
    start();
    ASSERT_TRUE(submitted(1)) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral(
        "；返回：-400000,SubmitMsg 发生异常！not the gateway's reply: an HTML page (503 "
        "Service Temporarily Unavailable)")))
        << out.toStdString();
    EXPECT_EQ(rows(), QStringList{QStringLiteral("-1/0")});
}

// A content of 10,000 characters makes a request address the gateway's server refuses (HTTP
// 414). It came back every minute, refused every time; it fails at once.
TEST_F(GatewayAnswers, AContentTooLongForARequestFailsTheRow) {
    insert(1, QString(10000, u'长'));
    start();
    ASSERT_TRUE(settled(2, 1, QStringLiteral("；返回：-200414,SubmitMsg 发生异常！HTTP 414")))
        << out.toStdString() << err.toStdString();
    EXPECT_TRUE(sim.submitted().empty()); // the server refused it before the gateway saw it
}

// An MO reply of three where the second cannot be read (no SvrID) stored the first only; the
// second and third were neither stored, kept nor logged. A number past 32 bits is read.
TEST_F(GatewayAnswers, EveryReadableIncomingMessageIsStoredAndTheUnreadableOneKept) {
    GatewaySimulator::Behaviour b;
    b.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Response><Result>3</Result><Message>m"
             "</Message><MOMsgs>"
             "<MOMsg><ReceiveAddr>10657</ReceiveAddr><SourceAddr>13900000001</SourceAddr>"
             "<Content>one</Content><ReceiveTime>t</ReceiveTime><SvrID>2147483648</SvrID></MOMsg>"
             "<MOMsg><ReceiveAddr>10657</ReceiveAddr><SourceAddr>13900000002</SourceAddr>"
             "<Content>two</Content><ReceiveTime>t</ReceiveTime></MOMsg>"
             "<MOMsg><ReceiveAddr>10657</ReceiveAddr><SourceAddr>13900000003</SourceAddr>"
             "<Content>three</Content><ReceiveTime>t</ReceiveTime><SvrID>3</SvrID></MOMsg>"
             "</MOMsgs></Response>";
    b.remaining = 1;
    sim.setBehaviour(Endpoint::MOPoll, b);
    start();
    ASSERT_TRUE(waitFor(
        [&] {
            return out.contains(QStringLiteral("原文已保存到")) &&
                   scalar(QStringLiteral("SELECT Count(*) FROM MOSMS")) == 2;
        },
        20000))
        << out.toStdString() << err.toStdString();
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT SvrID FROM MOSMS WHERE Content='one'")).toLongLong(),
              2147483648);
    EXPECT_EQ(scalar(QStringLiteral("SELECT SvrID FROM MOSMS WHERE Content='three'")), 3);
    const QString line = out.split(u'\n').filter(QStringLiteral("原文已保存到")).value(0).trimmed();
    EXPECT_TRUE(line.contains(
        QStringLiteral("上行短信应答格式错误（message 2 of 3 cannot be read: SvrID: object "
                       "required），原文已保存到")))
        << line.toStdString();
    QFile kept(line.section(QStringLiteral("原文已保存到"), 1));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << line.toStdString();
    EXPECT_EQ(kept.readAll(), QByteArray::fromStdString(*b.body));
}

// An application's own table where MsgID is not the row id lets SQLite keep a text there: the
// row went out as MsgID=0 twice a second, for ever. It fails once, said in one line.
TEST_F(GatewayAnswers, ARowWhoseMsgIDIsNoNumberFailsOnceAndIsNeverSent) {
    Connection& c = db.connection();
    c.Execute(QStringLiteral("DROP TABLE MTSMS"));
    c.Execute(QStringLiteral(
        "CREATE TABLE MTSMS (MsgID INT PRIMARY KEY, DesAddr VARCHAR(20) NOT NULL DEFAULT '', "
        "SourceAddr VARCHAR(20) NOT NULL DEFAULT '', Content NVARCHAR(70) NOT NULL DEFAULT '', "
        "CreateTime DATETIME NOT NULL DEFAULT (datetime('now','localtime')), CurrStatu INTEGER "
        "NOT NULL DEFAULT 0, CalloutTime DATETIME NOT NULL DEFAULT '1899-12-30', SvrID INTEGER "
        "NOT NULL DEFAULT 0, Remark VARCHAR(50) NOT NULL DEFAULT '')"));
    c.Execute(QStringLiteral("INSERT INTO MTSMS (MsgID,DesAddr,Content) VALUES "
                             "('A-17','13800000001','text id'),(18,'13800000002','number id')"));
    start();
    ASSERT_TRUE(settled(2, 1, QStringLiteral("A-17")) &&
                settled(1, 1, QStringLiteral("；返回：1001,提交成功！")))
        << out.toStdString() << err.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT CurrStatu FROM MTSMS WHERE MsgID='A-17'")), 2);
    ASSERT_EQ(sim.submitted().size(), 1u);
    EXPECT_EQ(sim.submitted()[0].msgId, "18");
    EXPECT_EQ(out.split(u'\n').filter(QStringLiteral("A-17")).size(), 1) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral(
        "MTSMS中MsgID为'A-17'的记录无法读取（MsgID不是整数），已置为失败，不会提交")))
        << out.toStdString();
}

} // namespace
