// Log-on, submit and log-off against the simulator: addresses, cookies, results and events.
#include "ClientTestFixture.h"

#include <QRegularExpression>
#include <limits>

namespace {

using Endpoint = GatewaySimulator::Endpoint;

// The whole query is compared, so the order of the parameters, an empty ReplyAddr and the escaping
// are all fixed by this test.
TEST_F(ClientTest, AddressesAreBuiltExactlyWithCookiesCarriedToTheLogOff) {
    ASSERT_EQ(logon(), 0);
    QString a, b, c, t;
    qint64 id = 0;
    // With auto checking off the timer cannot slip a poll in between, and the five requests keep
    // their places.
    client->setAutoMOCheck(false);
    clock.advanceSecs(10);
    client->CheckMOMsg(a, b, c, t, id);
    // A negative message id is passed on unchanged, and the blanks around the destination are
    // removed before it is sent.
    ASSERT_GT(client->SubmitMsg(-7, QStringLiteral("  13800138000 "), QStringLiteral("Hi 中!"),
                                QString()),
              0);
    ASSERT_GT(client->SubmitMsg(42, QStringLiteral("13900139000"), QStringLiteral("a_b"),
                                QStringLiteral(" 12 ")),
              0);
    EXPECT_EQ(client->Logout(), 0);

    const auto reqs = sim.requests();
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_EQ(reqs[0].path, "/OCM/SMS.asp");
    EXPECT_EQ(reqs[0].rawQuery, "UID=user01&PWD=pa55w0rd%21");
    EXPECT_EQ(reqs[0].endpoint, Endpoint::Logon);
    EXPECT_EQ(reqs[1].path, "/OCM/MOMsg.asp");
    EXPECT_EQ(reqs[1].rawQuery, "UID=user01&PWD=pa55w0rd%21");
    EXPECT_EQ(reqs[2].path, "/OCM/SMS.asp");
    // The content is escaped byte by byte in the GBK encoding: 中 becomes %D6%D0, not its three
    // UTF-8 bytes. A space becomes %20 rather than a plus sign.
    EXPECT_EQ(reqs[2].rawQuery, "UID=user01&PWD=pa55w0rd%21&MsgID=-7&DesAddr=13800138000"
                                "&ReplyAddr=&Content=Hi%20%D6%D0%21");
    // The underscore is escaped too, as %5F, although URLs allow it as it is. A general-purpose
    // URL encoder would leave it alone and fail here.
    EXPECT_EQ(reqs[3].rawQuery, "UID=user01&PWD=pa55w0rd%21&MsgID=42&DesAddr=13900139000"
                                "&ReplyAddr=12&Content=a%5Fb");
    EXPECT_EQ(reqs[4].path, "/OCM/Exit.asp");
    EXPECT_EQ(reqs[4].rawQuery, "");
    EXPECT_EQ(reqs[4].endpoint, Endpoint::Logout);
    // The log-off names the account only through the session cookie set at log-on.
    EXPECT_NE(reqs[4].cookies.find(GatewaySimulator::sessionCookieName()), std::string::npos);
    EXPECT_TRUE(sim.activeSessions().empty());

    const auto sent = sim.submitted();
    ASSERT_EQ(sent.size(), 2u);
    // The simulator decodes the query back to the original text, which checks the encoding from
    // the other side.
    EXPECT_EQ(sent[0].content, "Hi 中!");
    EXPECT_EQ(sent[0].msgId, "-7");
}

// The three polls use the same address, the very case in which a cache could answer. Four requests
// at the simulator, the log-on and three polls, show that each one went out. An equal remote port
// shows that they shared one connection.
TEST_F(ClientTest, OneConnectionIsReusedAndNothingIsServedFromACache) {
    ASSERT_EQ(logon(), 0);
    client->setAutoMOCheck(false);
    QString a, b, c, t;
    qint64 id = 0;
    for (int i = 0; i < 3; ++i) {
        // Each round needs its own six seconds, or CheckMOMsg would return without a request.
        clock.advanceSecs(6);
        client->CheckMOMsg(a, b, c, t, id);
    }
    const auto reqs = sim.requests();
    ASSERT_EQ(reqs.size(), 4u);
    for (const auto& r : reqs) {
        EXPECT_EQ(r.header("Cache-Control"), "no-cache");
        EXPECT_EQ(r.remotePort, reqs[0].remotePort);
    }
}

TEST_F(ClientTest, RedirectsAreFollowed) {
    GatewaySimulator::Behaviour moved;
    moved.redirect = std::string("/OCM/SMS.asp?UID=") + Uid + "&PWD=pa55w0rd%21";
    // One redirect only: the target is the log-on address again, which would otherwise keep
    // redirecting to itself.
    moved.remaining = 1;
    sim.setBehaviour(Endpoint::Logon, moved);
    EXPECT_EQ(logon(), 0);
    // The redirected request and the one that followed it.
    EXPECT_EQ(sim.requestCount(), 2u);
    EXPECT_EQ(client->ErrMsg(), QStringLiteral("登录成功！"));
}

// 用户 is sent as the GBK bytes D3 C3 BB A7. An empty password keeps its parameter, with nothing
// after the equals sign.
TEST_F(ClientTest, ChineseAccountAndEmptyPasswordAreEncoded) {
    sim.addAccount("用户", "");
    EXPECT_EQ(client->Logon(QStringLiteral("用户"), QString(), host()), 0);
    // Releasing the client while logged on sends the log-off, so this has to come before the
    // requests are read.
    client.reset();
    const auto reqs = sim.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].rawQuery, "UID=%D3%C3%BB%A7&PWD=");
    EXPECT_EQ(reqs[1].path, "/OCM/Exit.asp"); // release logs off
}

struct LogonCase {
    const char* name;
    // Sent as text, so a reply that is no number can be tried as well.
    const char* result;
    qint32 expected;
    bool loggedOn;
    // Whether an error event is expected; a log-on can fail without one.
    bool event;
};

class LogonResultTest : public ClientTest, public ::testing::WithParamInterface<LogonCase> {};

// Zero and above means logged on, anything below means refused. Of the refusals, -1 raises no
// event while -5 does. The gateway's text ends up in ErrMsg in each case.
TEST_P(LogonResultTest, ResultDecidesStateAndEvent) {
    const LogonCase& c = GetParam();
    GatewaySimulator::Behaviour b;
    b.result = c.result;
    b.message = "网关说明";
    sim.setBehaviour(Endpoint::Logon, b);
    EXPECT_EQ(logon(), c.expected);
    EXPECT_EQ(client->ErrNum(), c.expected);
    EXPECT_EQ(client->ErrMsg(), QStringLiteral("网关说明"));
    // Auto checking is on by default, so the timer shows whether the client considers itself
    // logged on.
    EXPECT_EQ(client->isMOTimerActive(), c.loggedOn);
    if (c.event)
        EXPECT_EQ(events, QStringList{QStringLiteral("Error(%1,网关说明)").arg(c.expected)});
    else
        EXPECT_TRUE(events.isEmpty()) << events.join(u'|').toStdString();
    // Logged on exactly when a log-off is sent on release.
    client.reset();
    EXPECT_EQ(sim.requests().back().endpoint == Endpoint::Logout, c.loggedOn);
}

// A reply without a leading number reads as 0 and therefore counts as a successful log-on, as the
// case with the text ok shows.
INSTANTIATE_TEST_SUITE_P(Table, LogonResultTest,
                         ::testing::Values(LogonCase{"Zero", "0", 0, true, false},
                                           LogonCase{"NoLeadingNumber", "ok", 0, true, false},
                                           LogonCase{"Positive", "5", 5, true, false},
                                           LogonCase{"MinusOne", "-1", -1, false, false},
                                           LogonCase{"MinusFive", "-5", -5, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTest, WrongPasswordIsRefusedWithTheGatewaysText) {
    EXPECT_EQ(client->Logon(QString::fromUtf8(Uid), QStringLiteral("wrong"), host()), -2);
    EXPECT_EQ(client->ErrMsg(), QStringLiteral("帐号或密码错误！"));
    EXPECT_EQ(events, QStringList{QStringLiteral("Error(-2,帐号或密码错误！)")});
    EXPECT_FALSE(client->isMOTimerActive());
}

// The old session is closed before the new log-on is tried, so the order is log-on, log-off,
// log-on. When the last one is refused, the earlier session is gone as well and the client ends
// logged off.
TEST_F(ClientTest, SecondLogonLogsOffFirstAndFailedLogonLeavesLoggedOff) {
    ASSERT_EQ(logon(), 0);
    EXPECT_EQ(client->Logon(QString::fromUtf8(Uid), QStringLiteral("wrong"), host()), -2);
    EXPECT_FALSE(client->isMOTimerActive());
    const auto reqs = sim.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[1].endpoint, Endpoint::Logout);
    EXPECT_EQ(reqs[2].endpoint, Endpoint::Logon);
    // Not logged on any more: neither an explicit log-off nor the release sends anything.
    EXPECT_EQ(client->Logout(), 0);
    EXPECT_EQ(client->ErrNum(), -2); // a quiet log-off leaves the last outcome alone
    client.reset();
    EXPECT_EQ(sim.requestCount(), 3u);
}

// The new host is already in place when the log-off goes out, so the second simulator receives a
// log-off for a session it never opened, followed by the log-on.
TEST_F(ClientTest, LogonToAnotherHostSendsTheLogOffThereToo) {
    GatewaySimulator other;
    other.addAccount(Uid, Pwd);
    ASSERT_TRUE(other.start());
    ASSERT_EQ(logon(), 0);
    ASSERT_EQ(client->Logon(QString::fromUtf8(Uid), QString::fromUtf8(Pwd),
                            QString::fromStdString(other.host())),
              0);
    ASSERT_EQ(sim.requestCount(), 1u); // the first host never hears the log-off
    const auto reqs = other.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].endpoint, Endpoint::Logout);
    EXPECT_EQ(reqs[1].endpoint, Endpoint::Logon);
    // The client is still logged on to the second simulator and sends its log-off on release, so
    // it has to go before that simulator stops.
    client.reset();
    other.stop();
}

// A refusal by the gateway differs from a failure by exception: there is a single event, and its
// handler already reads the final -9 and the text instead of -1.
TEST_F(ClientTest, ErrorStateDuringEventsIsUnknownErrorUntilTheOperationEnds) {
    GatewaySimulator::Behaviour b;
    b.result = "-9";
    b.message = "余额不足";
    sim.setBehaviour(Endpoint::Submit, b);
    ASSERT_EQ(logon(), 0);
    qint32 seenNum = 0;
    QString seenMsg;
    QObject::connect(client.get(), &coSMSClient::OnErrorOccur, [&](qint32, const QString&) {
        seenNum = client->ErrNum();
        seenMsg = client->ErrMsg();
    });
    EXPECT_EQ(client->SubmitMsg(1, QStringLiteral("13800138000"), QStringLiteral("x"), QString()),
              -9);
    EXPECT_EQ(seenNum, -9); // SetErrorInfo records before it raises
    EXPECT_EQ(seenMsg, QStringLiteral("余额不足"));
    EXPECT_EQ(events, QStringList{QStringLiteral("Error(-9,余额不足)")});
}

TEST_F(ClientTest, SubmitAcceptedAndRefused) {
    ASSERT_EQ(logon(), 0);
    // An accepted submit returns the number given by the gateway, and ErrNum holds the same value,
    // so a positive ErrNum is not an error.
    sim.setNextMessageId(777);
    EXPECT_EQ(
        client->SubmitMsg(1, QStringLiteral("13800138000"), QStringLiteral("你好"), QString()),
        777);
    EXPECT_EQ(client->ErrNum(), 777);
    EXPECT_EQ(client->ErrMsg(), QStringLiteral("提交成功！"));

    GatewaySimulator::Behaviour refuse;
    // Zero is a refusal that raises no event; the caller learns of it from the return value and
    // ErrMsg.
    refuse.result = "0";
    refuse.message = "拒绝";
    refuse.remaining = 1;
    sim.setBehaviour(Endpoint::Submit, refuse);
    EXPECT_EQ(client->SubmitMsg(2, QStringLiteral("13800138000"), QStringLiteral("x"), QString()),
              0);
    EXPECT_EQ(client->ErrMsg(), QStringLiteral("拒绝"));

    GatewaySimulator::Behaviour trailing;
    // Leading blanks are skipped and reading stops at the first character that does not belong to
    // the number, which gives 12.
    trailing.result = " 12abc";
    sim.setBehaviour(Endpoint::Submit, trailing);
    EXPECT_EQ(client->SubmitMsg(3, QStringLiteral("13800138000"), QStringLiteral("x"), QString()),
              12);
    EXPECT_TRUE(events.isEmpty()) << events.join(u'|').toStdString();
}

// expected is the return value of SubmitMsg: the number itself, or -6 where it cannot be held.
struct NumberCase {
    const char* name;
    const char* result; ///< child 0 of the reply
    qint64 expected;
};

class SubmitNumberTest : public ClientTest, public ::testing::WithParamInterface<NumberCase> {};

// A gateway number of 2^31 or more was an overflow (-6): the accepted row went out again every
// minute. A submit's number is read to 64 bits, exactly; only beyond them is it an overflow.
TEST_P(SubmitNumberTest, GatewayNumberIsReadToSixtyFourBits) {
    ASSERT_EQ(logon(), 0);
    GatewaySimulator::Behaviour b;
    b.result = GetParam().result;
    sim.setBehaviour(Endpoint::Submit, b);
    // The result needs 64 bits here; a qint32 would cut off the numbers this test is about.
    const qint64 rc =
        client->SubmitMsg(1, QStringLiteral("13800138000"), QStringLiteral("x"), QString());
    EXPECT_EQ(rc, GetParam().expected);
    EXPECT_EQ(client->ErrNum(), rc);
    // The log-on's number stays 32-bit, as designed.
    sim.setBehaviour(Endpoint::Logon, b);
    // The same text is then given to the log-on, where anything above 2147483647 is an overflow.
    // Smaller values and the rows that expect -6 are left out.
    if (GetParam().expected > std::numeric_limits<qint32>::max()) {
        EXPECT_EQ(logon(), -6);
    }
}

// 9007199254740993 is 2^53 + 1, which a double would turn into 9007199254740992, so it fails if
// the number passes through floating point. 4294967296.5 lies halfway and goes to the even
// neighbour 4294967296. The wider range holds upwards only: -2147483649, one below the 32-bit
// minimum, is still an overflow.
INSTANTIATE_TEST_SUITE_P(
    Table, SubmitNumberTest,
    ::testing::Values(NumberCase{"ThirtyTwoBitsEnd", "2147483647", 2147483647},
                      NumberCase{"PastThirtyTwoBits", "2147483648", 2147483648},
                      NumberCase{"ExactPastDoublePrecision", "9007199254740993", 9007199254740993},
                      NumberCase{"SixtyFourBitsEnd", " 9223372036854775807 ",
                                 std::numeric_limits<qint64>::max()},
                      NumberCase{"PastSixtyFourBits", "9223372036854775808", -6},
                      NumberCase{"Exponent", "1e10", 10000000000},
                      NumberCase{"HalfToEven", "4294967296.5", 4294967296},
                      NumberCase{"FailureBelowThirtyTwoBits", "-2147483649", -6}),
    [](const auto& info) { return std::string(info.param.name); });

// The simulator counts its numbers on in 64 bits (with --next-id 2147483646 it turned negative).
TEST_F(ClientTest, SimulatorNumbersCountOnPastThirtyTwoBits) {
    ASSERT_EQ(logon(), 0);
    // Starting two below 2^31 makes the three submits cross the 32-bit limit, the last one being
    // 2147483648.
    sim.setNextMessageId(2147483646);
    for (const qint64 expected : {2147483646LL, 2147483647LL, 2147483648LL})
        EXPECT_EQ(client->SubmitMsg(1, QStringLiteral("13800138000"), QStringLiteral("x"), {}),
                  expected);
    EXPECT_EQ(sim.submitted().back().svrId, 2147483648LL);
}

// des is the destination and ext the extension; each is checked by its own rule and has its own
// error number.
struct AddrCase {
    const char* name;
    const char* des;
    const char* ext;
    qint32 expected; ///< -2, -3, or 1 for "sent"
};

class SubmitAddressTest : public ClientTest, public ::testing::WithParamInterface<AddrCase> {};

// The addresses are checked before anything is sent, so a rejected one leaves the request count as
// it was and raises one error event.
TEST_P(SubmitAddressTest, RejectedAddressesSendNothing) {
    const AddrCase& c = GetParam();
    ASSERT_EQ(logon(), 0);
    // Taken after the log-on, so the comparison covers the submit alone.
    const size_t before = sim.requestCount();
    const qint32 r = client->SubmitMsg(5, QString::fromUtf8(c.des), QStringLiteral("x"),
                                       QString::fromUtf8(c.ext));
    if (c.expected > 0) {
        EXPECT_GT(r, 0);
        EXPECT_EQ(sim.requestCount(), before + 1);
        EXPECT_TRUE(events.isEmpty());
        return;
    }
    const QString text =
        c.expected == -2 ? QStringLiteral("目标地址错误！") : QStringLiteral("扩展地址错误！");
    EXPECT_EQ(r, c.expected);
    EXPECT_EQ(client->ErrNum(), c.expected);
    EXPECT_EQ(client->ErrMsg(), text);
    EXPECT_EQ(events, QStringList{QStringLiteral("Error(%1,%2)").arg(c.expected).arg(text)});
    EXPECT_EQ(sim.requestCount(), before);
}

// Ordinary spaces at the ends are removed and what is left must be digits. A tab, a line break or
// the wide space U+3000 is not removed and causes a rejection. Values that would pass as numbers,
// such as -1 or 1. with its point, are refused too. The extension may be empty, the destination
// may not.
INSTANTIATE_TEST_SUITE_P(Table, SubmitAddressTest,
                         ::testing::Values(AddrCase{"Plain", "13800138000", "", 1},
                                           AddrCase{"Blanks", "  13800138000  ", " 5 ", 1},
                                           AddrCase{"EmptyDestination", "", "", -2},
                                           AddrCase{"BlankDestination", "   ", "", -2},
                                           AddrCase{"HyphenGrouped", "138-0013-8000", "", -2},
                                           AddrCase{"TabIsNoBlank", "\t13800138000", "", -2},
                                           AddrCase{"WideSpaceIsNoBlank", "13800138000\u3000", "",
                                                    -2},
                                           AddrCase{"ExtensionLineBreak", "13800138000", "5\n", -3},
                                           AddrCase{"Decimal", "13800138000.5", "", -2},
                                           AddrCase{"ExtensionMinusOne", "13800138000", "-1", -3},
                                           AddrCase{"ExtensionDecimal", "13800138000", "1.", -3},
                                           AddrCase{"ExtensionLetters", "13800138000", "ab", -3}),
                         [](const auto& info) { return std::string(info.param.name); });

// There is no separate check for being logged on. The call gets as far as building the address,
// fails there because no host is known yet, and reports it like any other exception.
TEST_F(ClientTest, SubmitBeforeLogonFailsByTheExceptionRule) {
    const qint32 r =
        client->SubmitMsg(1, QStringLiteral("13800138000"), QStringLiteral("x"), QString());
    EXPECT_EQ(r, -100003); // no address base: malformed address
    EXPECT_TRUE(client->ErrMsg().startsWith(QStringLiteral("SubmitMsg 发生异常！")));
    // The first event carries the text for the failing call, the second the text that stays in
    // ErrMsg; both have the same number.
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events[0].startsWith(QStringLiteral("Error(-100003,SubmitMsg 调用异常！")));
    EXPECT_EQ(events[1], QStringLiteral("Error(-100003,%1)").arg(client->ErrMsg()));
    EXPECT_EQ(sim.requestCount(), 0u);
}

TEST_F(ClientTest, PasswordEchoedByTheGatewayIsMasked) {
    GatewaySimulator::Behaviour b;
    b.result = "-4";
    // The password appears twice, once behind its parameter name and once on its own, so masking
    // the parameter alone would not be enough.
    b.message = std::string("bad account user01 PWD=") + Pwd + " / " + Pwd;
    sim.setBehaviour(Endpoint::Logon, b);
    EXPECT_EQ(logon(), -4);
    ASSERT_EQ(events.size(), 1);
    expectNoPassword();
    // The account name has to survive, which shows that the text is masked in places and not
    // replaced as a whole.
    EXPECT_TRUE(client->ErrMsg().contains(QStringLiteral("user01")));
}

} // namespace
