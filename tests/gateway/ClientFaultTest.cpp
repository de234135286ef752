// Failures of the transport and of the reply: numbers, texts, event order, no password shown.
#include "ClientTestFixture.h"

#include <QRegularExpression>
#include <curl/curl.h>

namespace {

using Endpoint = GatewaySimulator::Endpoint;
using Fault = GatewaySimulator::Fault;

// Expected texts come from the linked libcurl itself, so the comparisons hold whatever wording
// that library uses for a code.
QString curlText(CURLcode c) {
    return QString::fromUtf8(curl_easy_strerror(c));
}

// The same row is used against the log-on, submit, poll and log-off endpoints, so number and
// description must hold for whichever request meets the fault. The description excludes the "...
// 发生异常！" prefix, which differs by method and is passed to checkOutcome.
struct FaultCase {
    const char* name;
    GatewaySimulator::Behaviour behaviour;
    qint32 number;       ///< expected outcome; 0 = any transport failure (-100001..-100099)
    QString description; ///< expected description; empty = only checked to be non-empty
};

GatewaySimulator::Behaviour fault(Fault f) {
    GatewaySimulator::Behaviour b;
    b.fault = f;
    return b;
}

// The result is passed as text so that a row can hold a number no integer type here could:
// 99999999999999999999 is past the 64-bit maximum of 9223372036854775807.
GatewaySimulator::Behaviour result(const char* r) {
    GatewaySimulator::Behaviour b;
    b.result = r;
    return b;
}

GatewaySimulator::Behaviour body(std::string text) {
    GatewaySimulator::Behaviour b;
    b.body = std::move(text);
    return b;
}

// The 10000 ms delay is longer than both limits FaultTest::SetUp sets, so the request ends as a
// time-out and not as a late answer.
GatewaySimulator::Behaviour slow() {
    GatewaySimulator::Behaviour b;
    b.delay = std::chrono::milliseconds(10000);
    return b;
}

// The number tells which stage failed. Transport failures are -100000 minus the libcurl code
// (time-out 28 gives -100028), HTTP errors -200000 minus the status (500 gives -200500), and
// replies that do not parse lie just below -300000. The rows with -91, -6 and -400000 parse but
// cannot be read as a result. The oversized body is 1048586 spaces, ten bytes over 1 MiB, and must
// fail on its size (-100063) before its content matters.
std::vector<FaultCase> faultCases() {
    return {
        {"Http500", fault(Fault::Http500), -200500,
         QStringLiteral("HTTP 500 Internal Server Error")},
        {"NotXml", fault(Fault::NotXml), -300004, QString()},
        {"MalformedXml", fault(Fault::MalformedXml), -300077, QString()},
        {"EmptyBody", body(""), -300004, QString()},
        {"MissingChildren", fault(Fault::MissingChildren), -91, QStringLiteral("object required")},
        {"BeyondSixtyFourBits", result("99999999999999999999"), -6, QStringLiteral("overflow")},
        // A proxy's page while the gateway is away was read as the result 503.
        {"HtmlPageWithStatus200", fault(Fault::HtmlPage), -400000,
         QStringLiteral("not the gateway's reply: an HTML page (503 Service Temporarily "
                        "Unavailable)")},
        {"NumberHoldsElements", body("<?xml version=\"1.0\"?><R><N><V>1001</V></N><M>m</M></R>"),
         -400000,
         QStringLiteral("not the gateway's reply: <N> holds elements where the gateway writes "
                        "its number")},
        {"DroppedConnection", fault(Fault::DropConnection), 0, QString()},
        {"SlowerThanTimeout", slow(), -100028, curlText(CURLE_OPERATION_TIMEDOUT)},
        {"LargerThanOneMiB", body(std::string(1024 * 1024 + 10, ' ')), -100063,
         curlText(CURLE_FILESIZE_EXCEEDED)},
    };
}

class FaultTest : public ClientTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        client->setRequestTimeouts(2000, 1000);
    }
    // Checks the returned number, ErrNum and ErrMsg against the current row, splitting ErrMsg into
    // the method's prefix and the description. A wrong prefix ends only this helper, since
    // ASSERT_TRUE returns from the enclosing function: the later checks here are skipped, but the
    // calling test goes on.
    void checkOutcome(qint32 r, const QString& prefix) {
        const FaultCase& c = GetParam();
        // A dropped connection may surface under more than one libcurl code, so the row fixes only
        // the range.
        if (c.number == 0) {
            EXPECT_LE(r, -100001);
            EXPECT_GE(r, -100099);
        } else {
            EXPECT_EQ(r, c.number);
        }
        EXPECT_EQ(client->ErrNum(), r);
        ASSERT_TRUE(client->ErrMsg().startsWith(prefix)) << client->ErrMsg().toStdString();
        const QString description = client->ErrMsg().mid(prefix.size());
        EXPECT_FALSE(description.isEmpty());
        if (!c.description.isEmpty()) {
            EXPECT_EQ(description, c.description);
        }
        // Although the code is not known beforehand, number and text must agree: -100052 gives 52,
        // and the description must be libcurl's text for 52.
        if (c.number == 0) {
            EXPECT_EQ(description, curlText(static_cast<CURLcode>(-r - 100000)));
        }
        expectNoPassword();
    }
};

TEST_P(FaultTest, LogonReportsTheExceptionOnce) {
    sim.setBehaviour(Endpoint::Logon, GetParam().behaviour);
    const qint32 r = logon();
    checkOutcome(r, QStringLiteral("Logon 发生异常！"));
    // Comparing the whole list also proves that nothing else was raised. The message is inserted
    // last, so a percent marker inside it could not be taken for a placeholder.
    EXPECT_EQ(events, QStringList{QStringLiteral("Error(%1,%2)").arg(r).arg(client->ErrMsg())});
    EXPECT_FALSE(client->isMOTimerActive());
}

TEST_P(FaultTest, SubmitRaisesCallThenOutcome) {
    ASSERT_EQ(logon(), 0);
    // Set after the log-on and for the submit endpoint only, so the session is good and the fault
    // meets nothing but the submission.
    sim.setBehaviour(Endpoint::Submit, GetParam().behaviour);
    const qint32 r =
        client->SubmitMsg(1, QStringLiteral("13800138000"), QStringLiteral("x"), QString());
    checkOutcome(r, QStringLiteral("SubmitMsg 发生异常！"));
    const QString description = client->ErrMsg().mid(QStringLiteral("SubmitMsg 发生异常！").size());
    // Two events for one failure: the first carries the bare description after "调用异常！", the second
    // the full ErrMsg, both with the same number.
    EXPECT_EQ(
        events,
        (QStringList{QStringLiteral("Error(%1,SubmitMsg 调用异常！%2)").arg(r).arg(description),
                     QStringLiteral("Error(%1,%2)").arg(r).arg(client->ErrMsg())}));
    // The handle is still good for the next request.
    sim.clearBehaviours();
    EXPECT_GT(client->SubmitMsg(2, QStringLiteral("13800138000"), QStringLiteral("y"), QString()),
              0);
}

TEST_P(FaultTest, PollRaisesProgressCallThenOutcome) {
    ASSERT_EQ(logon(), 0);
    sim.setBehaviour(Endpoint::MOPoll, GetParam().behaviour);
    tick();
    // tick() hands back no result, so the outcome of the poll is read from ErrNum.
    const qint32 r = client->ErrNum();
    checkOutcome(r, QStringLiteral("GetMOMsg 发生异常！"));
    const QString description = client->ErrMsg().mid(QStringLiteral("GetMOMsg 发生异常！").size());
    EXPECT_EQ(events, (QStringList{
                          QStringLiteral("Error(0,检测上行短消息...)"),
                          QStringLiteral("Error(%1,GetMOMsg 调用异常！%2)").arg(r).arg(description),
                          QStringLiteral("Error(%1,%2)").arg(r).arg(client->ErrMsg())}));
}

// Logout returns 0 even when its request fails; the failure shows only in ErrNum, ErrMsg and the
// event.
TEST_P(FaultTest, LogoutReportsOnlyALoadFailure) {
    ASSERT_EQ(logon(), 0);
    sim.setBehaviour(Endpoint::Logout, GetParam().behaviour);
    EXPECT_EQ(client->Logout(), 0);
    // These numbers pick out the four rows whose reply is well-formed XML: missing children, the
    // overflowing number, the HTML page and the number holding elements.
    if (GetParam().number == -91 || GetParam().number == -6 || GetParam().number == -400000) {
        // The log-off reply is loaded, never read: a well-formed one is fine.
        EXPECT_EQ(client->ErrNum(), 0);
        EXPECT_TRUE(events.isEmpty());
        return;
    }
    checkOutcome(client->ErrNum(), QStringLiteral("Logout 发生异常！"));
    EXPECT_EQ(
        events,
        QStringList{QStringLiteral("Error(%1,%2)").arg(client->ErrNum()).arg(client->ErrMsg())});
    EXPECT_FALSE(client->isMOTimerActive());
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, FaultTest, ::testing::ValuesIn(faultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTest, GatewayNotListening) {
    const QString deadHost = host();
    sim.stop();
    const qint32 r = client->Logon(QString::fromUtf8(Uid), QString::fromUtf8(Pwd), deadHost);
    // CURLE_COULDNT_CONNECT is 7, hence -100007.
    EXPECT_EQ(r, -100007);
    EXPECT_EQ(client->ErrMsg(),
              QStringLiteral("Logon 发生异常！") + curlText(CURLE_COULDNT_CONNECT));
    EXPECT_EQ(events.size(), 1);
    expectNoPassword();
}

TEST_F(ClientTest, LogoutToAVanishedGatewayIsReportedAndLeavesLoggedOff) {
    ASSERT_EQ(logon(), 0);
    sim.stop();
    // The request cannot connect, yet the call returns 0 and the timer is off afterwards: an
    // unreachable gateway does not keep the client logged on.
    EXPECT_EQ(client->Logout(), 0);
    EXPECT_EQ(client->ErrNum(), -100007);
    EXPECT_TRUE(client->ErrMsg().startsWith(QStringLiteral("Logout 发生异常！")));
    EXPECT_FALSE(client->isMOTimerActive());
}

struct EncodingCase {
    const char* name;
    GatewaySimulator::Encoding encoding;
};

class ReplyEncodingTest : public ClientTest, public ::testing::WithParamInterface<EncodingCase> {};

// Both directions of the reply path are covered: the log-on's message text and a polled message
// must come out the same under each encoding. The id is the largest signed 32-bit value.
TEST_P(ReplyEncodingTest, ChineseTextArrivesIntact) {
    sim.setEncoding(GetParam().encoding);
    ASSERT_EQ(logon(), 0);
    EXPECT_EQ(client->ErrMsg(), QStringLiteral("登录成功！"));
    client->setAutoMOCheck(false);
    sim.queueMO(mo("13800000001", "你好，世界！㈠", "2147483647"));
    QString a, b, c, t;
    qint64 id = 0;
    EXPECT_EQ(client->CheckMOMsg(a, b, c, t, id), 1);
    EXPECT_EQ(c, QStringLiteral("你好，世界！㈠"));
    EXPECT_EQ(id, 2147483647);
    EXPECT_EQ(client->ErrMsg(), QStringLiteral("有1条新短消息！"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyEncodingTest,
    ::testing::Values(EncodingCase{"Utf8", GatewaySimulator::Encoding::Utf8},
                      EncodingCase{"Gb2312DeclaredGbkBytes", GatewaySimulator::Encoding::Gb2312},
                      EncodingCase{"GbkByHttpCharset", GatewaySimulator::Encoding::GbkHttpCharset},
                      EncodingCase{"Utf8WithoutDeclaration",
                                   GatewaySimulator::Encoding::Utf8NoDeclaration}),
    [](const auto& info) { return std::string(info.param.name); });

// A gateway that labels its GBK bytes utf-8: the label is not seen through (the bytes could be
// anything), so every answer is a failed request below -100, never a result.
TEST_F(ClientTest, GbkBytesLabelledUtf8AreAFailedRequestNeverAResult) {
    sim.setEncoding(GatewaySimulator::Encoding::GbkLabelledUtf8);
    const qint32 logonResult = logon();
    EXPECT_LE(logonResult, -300001);
    // A readable log-on is needed in between, so that the submission below fails for its own reply
    // and not for want of a session.
    sim.setEncoding(GatewaySimulator::Encoding::Utf8);
    ASSERT_EQ(logon(), 0);
    sim.setEncoding(GatewaySimulator::Encoding::GbkLabelledUtf8);
    const qint64 r =
        client->SubmitMsg(1, QStringLiteral("13800138000"), QStringLiteral("x"), QString());
    EXPECT_LE(r, -300001);
    EXPECT_GE(r, -300999);
    EXPECT_TRUE(client->ErrMsg().startsWith(QStringLiteral("SubmitMsg 发生异常！")));
}

// With no encoding named, XML is read as UTF-8, where 0xB5 cannot begin a character, so the parse
// fails at the message although the number before it is a plain 0. Any parser number from -300001
// to -300999 is accepted.
TEST_F(ClientTest, GbkBytesWithoutAnyEncodingNameAreNotWellFormed) {
    GatewaySimulator::Behaviour b;
    b.body = "<?xml version=\"1.0\"?><R><N>0</N><M>\xB5\xC7\xC2\xBC</M></R>"; // "登录" in GBK
    sim.setBehaviour(Endpoint::Logon, b);
    const qint32 r = logon();
    EXPECT_LE(r, -300001);
    EXPECT_GE(r, -300999);
    expectNoPassword();
}

} // namespace
