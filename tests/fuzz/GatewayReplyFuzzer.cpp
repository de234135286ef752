// One input is one gateway reply, handed to the client's rules for a log-on, a submit, MO polls
// (events on, then pulled one at a time) and the log-off. Whatever the bytes, the client must
// not crash, must keep its counts sane and must never show the password.
#include "FuzzCheck.h"
#include "common/Clock.h"
#include "gateway/GatewayFailure.h"
#include "gateway/coSMSClient.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

const QString Password = QStringLiteral("Pw-5ecret!");

struct Run {
    QByteArray reply;
    int requests = 0;
    QStringList seen; ///< every text the client showed
    qint64 announced = 0;
    qint64 delivered = 0;
    int reported = 0; ///< replies reported for keeping (ill-formed, or a message unreadable)
};

void checkShown(const Run& run, const coSMSClient& client) {
    for (const QString& text : run.seen + QStringList{client.ErrMsg()})
        FUZZ_CHECK(!text.contains(Password) && !text.contains(QStringLiteral("Pw-5ecret")));
    FUZZ_CHECK(client.MOMsgCount() >= 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Run run;
    run.reply = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ManualClock clock;
    // The poll says GBK in its header, the others nothing: both ways of naming the encoding.
    coSMSClient client(clock, [&run](const QByteArray& url) {
        ++run.requests;
        const QByteArray charset = url.contains("/OCM/MOMsg.asp") ? "GBK" : "";
        return HttpFetcher::Reply{run.reply, charset};
    });
    QObject::connect(&client, &coSMSClient::OnErrorOccur,
                     [&run](qint32, const QString& text) { run.seen << text; });
    QObject::connect(&client, &coSMSClient::OnIllFormedReply,
                     [&run](const QByteArray&, const QString& why) {
                         FUZZ_CHECK(!why.isEmpty());
                         ++run.reported;
                     });
    QObject::connect(&client, &coSMSClient::OnNewMOMsg, [&run](qint32 n) {
        FUZZ_CHECK(n > 0);
        run.announced += n;
    });
    QObject::connect(
        &client, &coSMSClient::OnReceiveMOMsg,
        [&run](const QString& a, const QString& b, const QString& c, const QString& d, qint32) {
            ++run.delivered;
            run.seen << a << b << c << d;
        });

    const qint32 logon = client.Logon(QStringLiteral("user01"), Password, QStringLiteral("gw"));
    FUZZ_CHECK(client.ErrNum() == logon);
    FUZZ_CHECK(client.isMOTimerActive() == (logon >= 0));
    checkShown(run, client);

    const qint64 submit =
        client.SubmitMsg(7, QStringLiteral("13800138000"), QStringLiteral("你好"), QString());
    FUZZ_CHECK(client.ErrNum() == submit);
    // A result is the gateway's number or a failure; a reply that is not the gateway's is one.
    FUZZ_CHECK(submit >= std::numeric_limits<qint32>::min());
    checkShown(run, client);

    // Events on: every message announced is delivered as an event, none is left waiting.
    QString r, s, c, t;
    qint64 id = 0;
    const int reportedBefore = run.reported;
    const qint32 polled = client.CheckMOMsg(r, s, c, t, id);
    FUZZ_CHECK(run.delivered <= run.announced);
    // Every message announced is delivered, or its reply is reported for keeping.
    if (polled > 0)
        FUZZ_CHECK((run.delivered == polled || run.reported > reportedBefore) &&
                   client.MOMsgCount() == 0);
    checkShown(run, client);

    // Events off: the records are handed out one by one, never more than were announced.
    client.setAutoMOCheck(false);
    clock.advanceSecs(7);
    const qint64 announcedBefore = run.announced;
    qint64 handedOut = 0;
    for (qint32 left = client.CheckMOMsg(r, s, c, t, id); left > 0;
         left = client.CheckMOMsg(r, s, c, t, id)) {
        run.seen << r << s << c << t;
        FUZZ_CHECK(++handedOut <= run.announced - announcedBefore);
    }
    checkShown(run, client);

    const int before = run.requests;
    client.Logout();
    FUZZ_CHECK(run.requests == before + (logon >= 0 ? 1 : 0));
    FUZZ_CHECK(!client.isMOTimerActive());
    checkShown(run, client);
    return 0;
}
