// Replies that fuzz_gateway_reply found harmful, fed to the client as the fuzzer fed them: the
// saved input is the reply to every request, the poll's reply labelled GBK by its header.
#include "common/Clock.h"
#include "gateway/coSMSClient.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

QByteArray found(const char* name) {
    QFile f(QStringLiteral(SMSCLIENT_SOURCE_DIR "/tests/fuzz/corpus/gateway_reply/") +
            QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

struct Replayed {
    ManualClock clock;
    QByteArray reply;
    QStringList events;
    coSMSClient client{clock, [this](const QByteArray& url) {
                           const QByteArray charset = url.contains("/OCM/MOMsg.asp") ? "GBK" : "";
                           return HttpFetcher::Reply{reply, charset};
                       }};
    explicit Replayed(QByteArray r) : reply(std::move(r)) {
        QObject::connect(&client, &coSMSClient::OnNewMOMsg,
                         [this](qint32 n) { events << QStringLiteral("New(%1)").arg(n); });
    }
};

// The poll announced 1e9 messages and sent none: a record was made for each before reading, and
// the process ran out of memory.
TEST(ClientFoundReplies, BillionAnnouncedWithNoListFailsThePollWithoutAllocatingThem) {
    Replayed r(found("found-billion-announced.xml"));
    // The log-on builds the poll's address; its reply, unlabelled, is not readable UTF-8.
    EXPECT_LT(r.client.Logon(QStringLiteral("user01"), QStringLiteral("pw"), QString()), 0);
    QString a, b, c, d;
    qint64 id = 0;
    EXPECT_EQ(r.client.CheckMOMsg(a, b, c, d, id), -91);
    EXPECT_EQ(r.events, QStringList{QStringLiteral("New(1000000000)")});
    EXPECT_EQ(r.client.ErrMsg(), QStringLiteral("GetMOMsg 发生异常！object required"));
    EXPECT_EQ(r.client.MOMsgCount(), 0);
}

// Every reply kept from fuzzing goes through the whole cycle without failing.
TEST(ClientFoundReplies, EveryFoundReplyRunsThroughTheCycle) {
    const QDir dir(QStringLiteral(SMSCLIENT_SOURCE_DIR "/tests/fuzz/corpus/gateway_reply"));
    const QStringList names = dir.entryList({QStringLiteral("found-*")}, QDir::Files);
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        Replayed r(found(name.toLatin1().constData()));
        const qint32 logon =
            r.client.Logon(QStringLiteral("user01"), QStringLiteral("Pw-5ecret!"), QString());
        r.client.SubmitMsg(1, QStringLiteral("13800138000"), QStringLiteral("x"), QString());
        QString a, b, c, d;
        qint64 id = 0;
        r.client.setAutoMOCheck(false);
        for (int i = 0; i < 1000 && r.client.CheckMOMsg(a, b, c, d, id) > 0; ++i) {
        }
        EXPECT_GE(r.client.MOMsgCount(), 0);
        EXPECT_FALSE(r.client.ErrMsg().contains(QStringLiteral("Pw-5ecret")));
        r.client.Logout();
        EXPECT_FALSE(r.client.isMOTimerActive());
        (void)logon;
    }
}

// Found while fuzzing: libxml2 wrote "encoding error : input conversion failed ..." and
// "I/O error : encoder error" to standard error for a reply whose bytes do not fit its
// encoding (here GBK from the header, a stray byte after the root); headless, that is the
// service's diagnostics, once per poll.
TEST(ClientFoundReplies, BrokenEncodingLeavesNoWordOnStandardError) {
    QTemporaryFile capture;
    ASSERT_TRUE(capture.open());
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ::dup2(capture.handle(), STDERR_FILENO);
    Replayed r(found("found-encoding-noise.xml"));
    r.client.Logon(QStringLiteral("user01"), QStringLiteral("pw"), QString());
    QString a, b, c, d;
    qint64 id = 0;
    const qint32 polled = r.client.CheckMOMsg(a, b, c, d, id);
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    EXPECT_EQ(polled, r.client.ErrNum());
    capture.seek(0); // the descriptor's offset moved with what was written
    EXPECT_EQ(capture.readAll(), QByteArray());
}

} // namespace
