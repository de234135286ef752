// Incoming messages: event order, handing out with CheckMOMsg, the 6-second and midnight rules,
// and the poll timer.
#include "ClientTestFixture.h"

namespace {

using Endpoint = GatewaySimulator::Endpoint;

// Progress is reported through the error event with number 0, so this text opens the event list of
// a poll although nothing has failed.
const QString Polling = QStringLiteral("Error(0,检测上行短消息...)");
const QString Nothing = QStringLiteral("Error(0,返回0，没有新上行短消息！)");

// The receiver and the time are fixed and have to match what mo() puts into the queue. src and
// content are filled in together, then id takes the lowest marker left, so content must not itself
// hold a marker such as %1, or the id would land there.
QString moEvent(const char* src, const char* content, int id) {
    return QStringLiteral("MO(10657000123,%1,%2,2026-01-01 12:00:00,%3)")
        .arg(QString::fromUtf8(src), QString::fromUtf8(content))
        .arg(id);
}

class MOTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        ASSERT_EQ(logon(), 0);
        // Dropping the log-on request lets the tests count from zero: a requestCount() of 1 then
        // means exactly one poll.
        sim.clearRequests();
    }
    void queueThree() {
        sim.queueMO(mo("13800000001", "第一条", "11"));
        sim.queueMO(mo("13800000002", "second", "12"));
        sim.queueMO(mo("13800000003", "第三条 & <3>", "13"));
    }
    // The members are the outputs and keep their values between calls, so a call that writes
    // nothing is recognised by finding the old values still there.
    qint32 check() { return client->CheckMOMsg(recv, src, content, time, id); }
    QString recv, src, content, time;
    // No queued message has the id -1, so reading it back after a call shows that the outputs were
    // left alone.
    qint64 id = -1;
};

// With auto checking on, the poll itself passes each record to an event, which is why none is
// waiting afterwards. ErrNum is not an error here: it holds the number of new messages, 3.
TEST_F(MOTest, AutoCheckDeliversEventsInReplyOrder) {
    queueThree();
    tick();
    EXPECT_EQ(events,
              (QStringList{Polling, QStringLiteral("New(3)"), moEvent("13800000001", "第一条", 11),
                           moEvent("13800000002", "second", 12),
                           moEvent("13800000003", "第三条 & <3>", 13)}));
    EXPECT_EQ(client->MOMsgCount(), 0);
    EXPECT_EQ(client->ErrNum(), 3);
    EXPECT_EQ(client->ErrMsg(), QStringLiteral("有3条新短消息！"));
    ASSERT_EQ(sim.requestCount(), 1u);
    EXPECT_EQ(sim.requests()[0].path, "/OCM/MOMsg.asp");

    // A poll started by CheckMOMsg with auto checking on returns the count, outputs untouched.
    events.clear();
    queueThree();
    // Without the six seconds the call could fall under the waiting rule and return 0 instead of
    // polling.
    clock.advanceSecs(6);
    EXPECT_EQ(check(), 3);
    EXPECT_EQ(id, -1);
    // Five again: the progress text, New(3) and three messages. The records went to the events,
    // which is why the outputs stayed as they were.
    EXPECT_EQ(events.size(), 5);
}

// The return value counts the records waiting, including the one being handed out: 3 leaves two, 2
// leaves one, 1 leaves none. The first call polls and hands out the first record at once; the next
// two are served from the records already held, without a request.
TEST_F(MOTest, ManualCheckHandsOutThreeTwoOneInReplyOrder) {
    client->setAutoMOCheck(false);
    queueThree();
    EXPECT_EQ(check(), 3);
    EXPECT_EQ(src, QStringLiteral("13800000001"));
    EXPECT_EQ(content, QStringLiteral("第一条"));
    EXPECT_EQ(id, 11);
    EXPECT_EQ(recv, QStringLiteral("10657000123"));
    EXPECT_EQ(time, QStringLiteral("2026-01-01 12:00:00"));
    EXPECT_EQ(check(), 2);
    EXPECT_EQ(content, QStringLiteral("second"));
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(content, QStringLiteral("第三条 & <3>"));
    EXPECT_EQ(client->MOMsgCount(), 0);
    // In manual mode a poll still raises its progress text and the count, but no event per
    // message.
    EXPECT_EQ(events, (QStringList{Polling, QStringLiteral("New(3)")}));
    // Less than 6 seconds since the poll: nothing waiting, no request.
    clock.advanceSecs(5);
    // id still holds 13 from the third message and has to be reset before it can show an untouched
    // output.
    id = -1;
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(sim.requestCount(), 1u);
    // Five seconds and one more make exactly 6 since the poll, and that is enough: the limit
    // itself already allows the next request.
    clock.advanceSecs(1);
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(sim.requestCount(), 2u);
    EXPECT_EQ(events.back(), Nothing);
}

// The refused submit sets ErrNum to -2. Handlers that then read -1 show that a poll replaces the
// old outcome when it starts, not when it ends. A handler therefore cannot learn the result from
// ErrNum; 1, the message count, appears after the last event.
TEST_F(MOTest, HandlersSeeUnknownErrorUntilThePollEnds) {
    client->SubmitMsg(1, QStringLiteral("1-2"), QStringLiteral("x"), QString()); // leaves -2
    events.clear();
    QStringList seen;
    auto record = [&] {
        seen << QStringLiteral("%1 %2").arg(client->ErrNum()).arg(client->ErrMsg());
    };
    QObject::connect(client.get(), &coSMSClient::OnErrorOccur, record);
    QObject::connect(client.get(), &coSMSClient::OnNewMOMsg, record);
    QObject::connect(client.get(), &coSMSClient::OnReceiveMOMsg, record);
    sim.queueMO(mo("13800000001", "one", "1"));
    tick();
    const QString unknown = QStringLiteral("-1 未知错误！");
    // One entry each for the progress text, the new-message count and the message itself.
    EXPECT_EQ(seen, (QStringList{unknown, unknown, unknown}));
    EXPECT_EQ(client->ErrNum(), 1);

    // A failing submit: its first event comes before the outcome is recorded.
    seen.clear();
    GatewaySimulator::Behaviour broken;
    broken.fault = GatewaySimulator::Fault::Http500;
    sim.setBehaviour(Endpoint::Submit, broken);
    EXPECT_EQ(client->SubmitMsg(2, QStringLiteral("13800138000"), QStringLiteral("x"), QString()),
              -200500);
    // A call that fails by exception raises two error events. The first comes while ErrNum is
    // still -1, the second after -200500 and its text have been stored, so the same handler sees
    // two different states.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], unknown);
    EXPECT_EQ(seen[1],
              QStringLiteral("-200500 SubmitMsg 发生异常！HTTP 500 Internal Server Error"));
}

// The setting is looked at again between messages, not just when the poll starts. Switched off in
// the handler of the first message, it stops the events there, and the two unread records stay in
// the client. CheckMOMsg then returns 2 and 1 from them without a second request.
TEST_F(MOTest, AutoCheckSwitchedOffMidPollKeepsTheRestForCheckMOMsg) {
    queueThree();
    QObject::connect(client.get(), &coSMSClient::OnReceiveMOMsg,
                     [this] { client->setAutoMOCheck(false); });
    tick();
    EXPECT_EQ(events, (QStringList{Polling, QStringLiteral("New(3)"),
                                   moEvent("13800000001", "第一条", 11)}));
    EXPECT_EQ(client->MOMsgCount(), 2);
    EXPECT_EQ(check(), 2);
    EXPECT_EQ(content, QStringLiteral("second"));
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(content, QStringLiteral("第三条 & <3>"));
    EXPECT_EQ(sim.requestCount(), 1u);
}

// The waiting time is kept separately for the two calls. The first check() has just polled, so a
// second check() would have to wait, while CheckMOMsg_VBS still sends its own request.
TEST_F(MOTest, VariantTwinHasItsOwnLastCheckAndTypedOutputs) {
    client->setAutoMOCheck(false);
    EXPECT_EQ(check(), 0); // polls: nothing
    sim.queueMO(mo("13800000009", "变体", "99"));
    QVariant r, s, c, t, i;
    EXPECT_EQ(client->CheckMOMsg_VBS(r, s, c, t, i), 1); // its own clock: polls at once
    EXPECT_EQ(sim.requestCount(), 2u);
    EXPECT_EQ(s.typeId(), QMetaType::QString);
    EXPECT_EQ(c.toString(), QStringLiteral("变体"));
    EXPECT_EQ(t.toString(), QStringLiteral("2026-01-01 12:00:00"));
    // The id arrives here as a 32-bit Int inside the variant, whereas CheckMOMsg fills a qint64.
    EXPECT_EQ(i.typeId(), QMetaType::Int);
    EXPECT_EQ(i.toInt(), 99);
}

struct ClockCase {
    const char* name;
    QTime first; ///< time of a first call (polls unless within 6 s of midnight)
    // A default, invalid date means the same day as the first call.
    QDate secondDay;
    QTime second;
    int requests; ///< after both calls
};

class CheckClockTest : public MOTest, public ::testing::WithParamInterface<ClockCase> {};

// The return values are ignored because the number of requests tells which calls polled. Both
// calls go through CheckMOMsg with auto checking off, so the timer adds none.
TEST_P(CheckClockTest, PollsAtMostEverySixSecondsAndAfterMidnight) {
    const ClockCase& c = GetParam();
    client->setAutoMOCheck(false);
    const QDate day(2026, 3, 1);
    clock.set(QDateTime(day, c.first));
    check();
    clock.set(QDateTime(c.secondDay.isValid() ? c.secondDay : day, c.second));
    check();
    EXPECT_EQ(sim.requestCount(), static_cast<size_t>(c.requests));
}

// The rule compares seconds since midnight. A poll at 12:00:00 is 43200, so the next needs 43206.
// Across midnight 86398 is followed by 1, and the smaller value allows a poll at once. For
// 12:00:05.998 the unit matters: singles near 43206 lie 1/256 apart, so the seconds round down to
// about 43205.996, whereas near 43205998 they lie 4 apart and the milliseconds would round up to
// 43206000, one poll too many.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckClockTest,
    ::testing::Values(
        ClockCase{"TwoSecondsApart", QTime(12, 0, 0), {}, QTime(12, 0, 2), 1},
        ClockCase{"JustUnderSix", QTime(12, 0, 0), {}, QTime(12, 0, 5, 900), 1},
        // 43205.998 s held as a single stays below 43206; 43205998 ms as a single does not.
        ClockCase{"SecondsRoundedToSingle", QTime(12, 0, 0), {}, QTime(12, 0, 5, 998), 1},
        ClockCase{"SixApart", QTime(12, 0, 0), {}, QTime(12, 0, 6), 2},
        ClockCase{"AcrossMidnight", QTime(23, 59, 58), QDate(2026, 3, 2), QTime(0, 0, 1), 2},
        // fLastCheck starts at 0: the first seconds after midnight make no request.
        ClockCase{"FirstCallJustAfterMidnight", QTime(0, 0, 3), {}, QTime(0, 0, 5), 0},
        ClockCase{"FirstCallSixAfterMidnight", QTime(0, 0, 3), {}, QTime(0, 0, 6), 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The announced number limits the reading: with 2 announced and three elements sent, the third
// raises no event.
TEST_F(MOTest, ReplyWithMoreElementsThanAnnouncedYieldsTheAnnouncedOnly) {
    queueThree();
    GatewaySimulator::Behaviour b;
    b.result = "2";
    sim.setBehaviour(Endpoint::MOPoll, b);
    tick();
    EXPECT_EQ(events,
              (QStringList{Polling, QStringLiteral("New(2)"), moEvent("13800000001", "第一条", 11),
                           moEvent("13800000002", "second", 12)}));
}

// Three are announced but two are there, so reading the third fails with -91. The two already read
// are kept, and the call returns their number instead of the error. A caller that looks at the
// return value alone sees 2; the failure shows in ErrNum and in the two error events.
TEST_F(MOTest, ShortListHandsOutOnlyTheRecordsRead) {
    client->setAutoMOCheck(false);
    sim.queueMO(mo("13800000001", "one", "1"));
    sim.queueMO(mo("13800000002", "two", "2"));
    GatewaySimulator::Behaviour b;
    b.result = "3";
    sim.setBehaviour(Endpoint::MOPoll, b);
    EXPECT_EQ(check(), 2);
    EXPECT_EQ(content, QStringLiteral("one"));
    EXPECT_EQ(client->ErrNum(), -91);
    EXPECT_EQ(client->ErrMsg(), QStringLiteral("GetMOMsg 发生异常！object required"));
    EXPECT_EQ(events,
              (QStringList{Polling, QStringLiteral("New(3)"),
                           QStringLiteral("Error(-91,GetMOMsg 调用异常！object required)"),
                           QStringLiteral("Error(-91,GetMOMsg 发生异常！object required)")}));
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(content, QStringLiteral("two"));
    EXPECT_EQ(client->MOMsgCount(), 0);
}

TEST_F(MOTest, ShortListWithAutoCheckDeliversTheRecordsReadThenFails) {
    sim.queueMO(mo("13800000001", "one", "1"));
    GatewaySimulator::Behaviour b;
    b.result = "2";
    sim.setBehaviour(Endpoint::MOPoll, b);
    tick();
    // Progress, New(2), the one message read, then the two error events of the failed poll. The
    // message goes out before the failure is reported.
    ASSERT_EQ(events.size(), 5);
    EXPECT_EQ(events[2], QStringLiteral("MO(10657000123,13800000001,one,2026-01-01 12:00:00,1)"));
    EXPECT_EQ(events[3], QStringLiteral("Error(-91,GetMOMsg 调用异常！object required)"));
    EXPECT_EQ(client->MOMsgCount(), 0);
}

// A count far beyond the elements sent: the ones there are handed out, then the poll fails.
TEST_F(MOTest, HugeAnnouncedCountOnlyReadsTheElementsThere) {
    client->setAutoMOCheck(false);
    sim.queueMO(mo("13800000001", "one", "1"));
    sim.queueMO(mo("13800000002", "two", "2"));
    GatewaySimulator::Behaviour many;
    // This is the largest signed 32-bit value, so a count or index of that width would overflow
    // one step further. Reading has to end at the first missing element, not at the announced
    // number.
    many.result = "2147483647";
    many.remaining = 1;
    sim.setBehaviour(Endpoint::MOPoll, many);
    clock.advanceSecs(6);
    EXPECT_EQ(check(), 2);
    EXPECT_EQ(content, QStringLiteral("one"));
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(content, QStringLiteral("two"));
    EXPECT_EQ(client->MOMsgCount(), 0);
}

// A poll without its list drops the records of the one before, as a poll that reads none does.
TEST_F(MOTest, AnnouncedMessagesWithoutAListLeaveNothingToHandOut) {
    client->setAutoMOCheck(false);
    sim.queueMO(mo("13800000001", "one", "1"));
    sim.queueMO(mo("13800000002", "two", "2"));
    // One record, the second, is left waiting on purpose for the steps below.
    EXPECT_EQ(check(), 2);
    GatewaySimulator::Behaviour noList;
    noList.fault = GatewaySimulator::Fault::MissingChildren;
    noList.result = "3";
    sim.setBehaviour(Endpoint::MOPoll, noList);
    // The wait is over, yet the next call does not poll: a waiting record is handed out first, and
    // a request is made when none is left.
    clock.advanceSecs(6);
    EXPECT_EQ(check(), 1); // the record still waiting from the first poll
    // Nothing was read this time, so the error itself is returned. Had any record been read, the
    // call would have returned their number, as with a short list.
    EXPECT_EQ(check(), -91);
    EXPECT_EQ(client->MOMsgCount(), 0);
    // A result of 0 shows that no record of the first poll comes back after the failed one.
    EXPECT_EQ(check(), 0);
}

struct UnreadableCase {
    const char* name;
    std::string second; ///< the second of three messages
    QString why;        ///< what the report for keeping says of it
};

class UnreadableMessage : public MOTest, public ::testing::WithParamInterface<UnreadableCase> {
protected:
    // The caller supplies the time and the id through tags, and the content is the letter c
    // followed by the sender, so each event can be traced to its message.
    static std::string message(const std::string& from, const std::string& tags) {
        return "<MOMsg><ReceiveAddr>10657</ReceiveAddr><SourceAddr>" + from +
               "</SourceAddr><Content>c" + from + "</Content>" + tags + "</MOMsg>";
    }
    // The announced number is 3 whatever second holds, so the unreadable message still counts as
    // present and the reply is not a short one.
    static std::string reply(const std::string& second) {
        return "<?xml version=\"1.0\"?><R><N>3</N><M>m</M><L>" +
               message("13800000001", "<ReceiveTime>t</ReceiveTime><SvrID>1</SvrID>") + second +
               message("13800000003", "<ReceiveTime>t</ReceiveTime><SvrID>3</SvrID>") + "</L></R>";
    }
};

// A message that cannot be read ended the poll: those after it were lost with it, unseen. It is
// passed over; the others are handed out, and the reply is reported once for keeping.
TEST_P(UnreadableMessage, IsReportedForKeepingAndTheOthersAreHandedOut) {
    QList<QPair<QByteArray, QString>> reported;
    QObject::connect(client.get(), &coSMSClient::OnIllFormedReply,
                     [&](const QByteArray& body, const QString& why) {
                         // The arguments are references that need not outlive the signal, so
                         // copies are collected.
                         reported.append({body, why});
                     });
    GatewaySimulator::Behaviour b;
    b.body = reply(GetParam().second);
    b.remaining = 1;
    sim.setBehaviour(Endpoint::MOPoll, b);
    tick();
    EXPECT_EQ(events,
              (QStringList{QStringLiteral("Error(0,检测上行短消息...)"), QStringLiteral("New(3)"),
                           QStringLiteral("MO(10657,13800000001,c13800000001,t,1)"),
                           QStringLiteral("MO(10657,13800000003,c13800000003,t,3)")}));
    // ErrNum stays at the announced 3, as New(3) does, although two messages were delivered. A
    // message passed over does not turn the poll into a failure.
    EXPECT_EQ(client->ErrNum(), 3);
    EXPECT_EQ(client->MOMsgCount(), 0);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].first, QByteArray::fromStdString(*b.body));
    EXPECT_EQ(reported[0].second, GetParam().why);

    // Pulled one by one, the same two.
    client->setAutoMOCheck(false);
    // remaining was 1 and the first poll used it up, so the same reply has to be set again.
    sim.setBehaviour(Endpoint::MOPoll, b);
    clock.advanceSecs(6);
    // Here the number is that of the readable records, 2, not the announced 3.
    EXPECT_EQ(check(), 2);
    EXPECT_EQ(src, QStringLiteral("13800000001"));
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(src, QStringLiteral("13800000003"));
    // One report for each poll that met the bad message; handing out the records adds none.
    EXPECT_EQ(reported.size(), 2);
}

// Two cases lack an element and one has an id of twenty digits, above the 64-bit limit of
// 9223372036854775807. The reason names the position, the announced number and the element at
// fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableMessage,
    ::testing::Values(
        UnreadableCase{"NoContent",
                       "<MOMsg><ReceiveAddr>1</ReceiveAddr><SourceAddr>2</SourceAddr>"
                       "<ReceiveTime>t</ReceiveTime><SvrID>5</SvrID></MOMsg>",
                       QStringLiteral("message 2 of 3 cannot be read: Content: object required")},
        UnreadableCase{"NoSvrID",
                       "<MOMsg><ReceiveAddr>1</ReceiveAddr><SourceAddr>2</SourceAddr>"
                       "<Content>x</Content><ReceiveTime>t</ReceiveTime></MOMsg>",
                       QStringLiteral("message 2 of 3 cannot be read: SvrID: object required")},
        UnreadableCase{"SvrIDBeyondSixtyFourBits",
                       "<MOMsg><ReceiveAddr>1</ReceiveAddr><SourceAddr>2</SourceAddr>"
                       "<Content>x</Content><ReceiveTime>t</ReceiveTime>"
                       "<SvrID>99999999999999999999</SvrID></MOMsg>",
                       QStringLiteral("message 2 of 3 cannot be read: SvrID "
                                      "99999999999999999999: overflow")}),
    [](const auto& info) { return std::string(info.param.name); });

// A message element missing altogether (fewer than announced) still fails the poll, as designed.
TEST_F(MOTest, FewerMessagesThanAnnouncedFailThePoll) {
    client->setAutoMOCheck(false);
    GatewaySimulator::Behaviour b;
    // N says 2 but the list holds a single complete message. Unlike an element that is there but
    // unreadable, an absent one cannot be passed over and ends the poll with -91.
    b.body = "<?xml version=\"1.0\"?><R><N>2</N><M/><L><MOMsg><ReceiveAddr>1</ReceiveAddr>"
             "<SourceAddr>2</SourceAddr><Content>c</Content><ReceiveTime>t</ReceiveTime>"
             "<SvrID>5</SvrID></MOMsg></L></R>";
    b.remaining = 1;
    sim.setBehaviour(Endpoint::MOPoll, b);
    EXPECT_EQ(check(), 1); // the one read is still handed out
    EXPECT_EQ(src, QStringLiteral("2"));
    EXPECT_EQ(client->ErrNum(), -91);
    EXPECT_EQ(client->ErrMsg(), QStringLiteral("GetMOMsg 发生异常！object required"));
    EXPECT_EQ(client->MOMsgCount(), 0);
}

// Any result first appears as a progress text. Below -1 an error event with the gateway's own text
// follows; -1 stops after the progress text, and so does 0.
TEST_F(MOTest, NegativeAndZeroPollResultsReportProgress) {
    GatewaySimulator::Behaviour busy;
    busy.result = "-3";
    busy.message = "系统忙";
    busy.remaining = 1;
    sim.setBehaviour(Endpoint::MOPoll, busy);
    tick();
    EXPECT_EQ(events, (QStringList{Polling, QStringLiteral("Error(-3,返回-3，系统忙)"),
                                   QStringLiteral("Error(-3,系统忙)")}));
    events.clear();
    GatewaySimulator::Behaviour minusOne;
    minusOne.result = "-1";
    minusOne.message = "稍后";
    minusOne.remaining = 1;
    sim.setBehaviour(Endpoint::MOPoll, minusOne);
    tick();
    EXPECT_EQ(events, (QStringList{Polling, QStringLiteral("Error(-1,返回-1，稍后)")}));
    events.clear();
    // Both prepared replies are used up, so the simulator answers from its empty queue.
    tick();
    EXPECT_EQ(events, (QStringList{Polling, Nothing}));
    EXPECT_EQ(client->ErrNum(), 0);
    EXPECT_EQ(client->ErrMsg(), QStringLiteral("没有新短消息！"));
}

TEST_F(MOTest, TickDuringAnOperationSkipsItsPoll) {
    queueThree();
    int nested = 0;
    QObject::connect(client.get(), &coSMSClient::OnReceiveMOMsg, [&] {
        // A host handler that pumps events lets the timer fire inside the poll.
        ++nested;
        tick();
    });
    tick();
    // The handler ran once for each of the three messages and ticked each time, yet one request
    // was sent. A nested tick is dropped, not postponed.
    EXPECT_EQ(nested, 3);
    EXPECT_EQ(sim.requestCount(), 1u);

    // A submit from inside an event is a host call and goes ahead.
    sim.queueMO(mo("13800000001", "one", "1"));
    qint32 submitted = 0;
    QObject::connect(client.get(), &coSMSClient::OnNewMOMsg, [&] {
        submitted =
            client->SubmitMsg(1, QStringLiteral("13800138000"), QStringLiteral("re"), QString());
    });
    tick();
    EXPECT_GT(submitted, 0);
    // The first poll, the second poll and the submit sent from inside it. The handler that ticks
    // is still connected, and its tick adds nothing here either.
    EXPECT_EQ(sim.requestCount(), 3u);
}

TEST_F(MOTest, ManualCheckInsideAPollDoesNotStartAnother) {
    sim.queueMO(mo("13800000001", "one", "1"));
    // 99 is a value the call would not return here, so the 0 found later must come from the nested
    // call.
    qint32 inner = 99;
    QObject::connect(client.get(), &coSMSClient::OnReceiveMOMsg, [&] {
        // Nothing is waiting and the last check is long ago, yet the poll under way is not
        // joined by a second one.
        clock.advanceSecs(60);
        QString a, b, c, d;
        qint64 i = 0;
        inner = client->CheckMOMsg(a, b, c, d, i);
    });
    tick();
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(sim.requestCount(), 1u);
    // The nested call leaves the outcome of the outer poll alone: ErrNum ends as 1, the number of
    // its messages.
    EXPECT_EQ(client->ErrNum(), 1);
}

// Two conditions must hold together, being logged on and auto checking. The steps change one at a
// time, in both orders, to show that whichever comes second starts the timer and losing either one
// stops it.
TEST_F(ClientTest, TimerRunsExactlyWhileLoggedOnWithAutoCheck) {
    EXPECT_TRUE(client->AutoMOCheck());
    EXPECT_FALSE(client->isMOTimerActive());
    client->setAutoMOCheck(false);
    client->setAutoMOCheck(true); // not logged on: only stored
    EXPECT_FALSE(client->isMOTimerActive());
    ASSERT_EQ(logon(), 0);
    EXPECT_TRUE(client->isMOTimerActive());
    // 6000 ms is the same six seconds that CheckMOMsg waits between polls.
    EXPECT_EQ(client->moTimerInterval(), 6000);
    client->setAutoMOCheck(false);
    EXPECT_FALSE(client->isMOTimerActive());
    client->setAutoMOCheck(true);
    EXPECT_TRUE(client->isMOTimerActive());
    EXPECT_EQ(client->moTimerInterval(), 6000);
    client->Logout();
    EXPECT_FALSE(client->isMOTimerActive());
    // Changed while logged off, the setting is remembered, so the log-on that follows leaves the
    // timer stopped.
    client->setAutoMOCheck(false);
    ASSERT_EQ(logon(), 0);
    EXPECT_FALSE(client->isMOTimerActive());
    client->setAutoMOCheck(true);
    EXPECT_TRUE(client->isMOTimerActive());
}

} // namespace
