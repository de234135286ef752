// The gateway over https: a Host written https://host:port, the certificate checked against the
// system store or CAFile, and no way back to plain http.
#include "common/Clock.h"
#include "gateway/GatewayAddress.h"
#include "gateway/GatewaySessionPool.h"
#include "gateway/coSMSClient.h"
#include "tests/support/TestCertificates.h"
#include "tools/GatewaySimulator.h"

#include <QStringList>
#include <QTemporaryDir>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <mutex>

namespace {

using Endpoint = GatewaySimulator::Endpoint;

constexpr const char* Uid = "user01";
// The '-' and '!' are sent percent-encoded, as tls%2Dpa55%21, while the middle part "pa55" reads
// the same in both forms. expectNoPassword() relies on that, so a new password needs such a part
// too.
constexpr const char* Pwd = "tls-pa55!";

// SetUp() prepares the certificates and the account but starts nothing. Each test first calls
// serve() with the certificate it wants shown, then makeClient() with the authority to trust, and
// only then logs on to host().
class TlsClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        certs = TestCertificates::make(dir.path());
        ASSERT_TRUE(certs.error.isEmpty()) << certs.error.toStdString();
        sim.addAccount(Uid, Pwd);
        // The sink takes logMutex because a log line may be written on another thread than the
        // test's; expectNoPassword() takes the same lock to read the list.
        sim.setLogSink([this](const std::string& line) {
            std::lock_guard lock(logMutex);
            simLog << QString::fromStdString(line);
        });
    }
    void TearDown() override {
        // The client goes first, while the simulator can still answer it. Its handlers write to
        // events, which is declared after client and so would be destroyed before it if the client
        // were left to the destructor.
        client.reset();
        sim.stop();
    }

    // TLS is set up before the simulator starts listening. A failed ASSERT here leaves only this
    // helper, not the test that called it.
    void serve(const QString& cert, const QString& key) {
        ASSERT_TRUE(sim.useTls(cert.toStdString(), key.toStdString()));
        ASSERT_TRUE(sim.start());
    }
    // May be called again within a test: the new client replaces the old one, and both write to
    // the same events list. An empty caFile leaves the check to the system store.
    void makeClient(const QString& caFile) {
        client = std::make_unique<coSMSClient>(clock);
        client->setRequestTimeouts(2000, 5000);
        client->setCAFile(caFile);
        QObject::connect(client.get(), &coSMSClient::OnErrorOccur,
                         [this](qint32 n, const QString& t) {
                             events << QStringLiteral("Error(%1,%2)").arg(n).arg(t);
                         });
        QObject::connect(client.get(), &coSMSClient::OnReceiveMOMsg,
                         [this](const QString&, const QString& src, const QString& content,
                                const QString&, qint32) { events << src + u':' + content; });
    }
    QString host() const { return QString::fromStdString(sim.host()); }
    qint32 logon(const QString& h) {
        return client->Logon(QString::fromUtf8(Uid), QString::fromUtf8(Pwd), h);
    }
    /** Every text the client or the simulator's log showed: never the password. */
    void expectNoPassword() {
        std::lock_guard lock(logMutex);
        // One search for "pa55" finds the password both as typed and as encoded in a URL. The
        // client must exist by now, since its last message is searched as well.
        for (const QString& t : events + simLog + QStringList{client->ErrMsg()})
            EXPECT_FALSE(t.contains(QStringLiteral("pa55"))) << t.toStdString();
    }

    QTemporaryDir dir;
    TestCertificates certs;
    GatewaySimulator sim;
    ManualClock clock;
    std::unique_ptr<coSMSClient> client;
    QStringList events;
    std::mutex logMutex;
    QStringList simLog;
};

TEST_F(TlsClientTest, HttpsGatewayWithItsAuthorityInCAFileCarriesAFullCycle) {
    serve(certs.serverCert, certs.serverKey);
    ASSERT_TRUE(host().startsWith(QStringLiteral("https://127.0.0.1:")));
    // Both replies are queued before the log-on, so a single poll has to bring them together:
    // CheckMOMsg returns 2 and only one MOPoll request is recorded.
    sim.queueMO({"10657000", "13900000001", "上行一", "2026-01-01 12:00:00", "71"});
    sim.queueMO({"10657000", "13900000002", "second", "2026-01-01 12:00:01", "72"});
    makeClient(certs.authority);

    ASSERT_EQ(logon(host()), 0) << client->ErrMsg().toStdString();
    EXPECT_EQ(client->SubmitMsg(1, QStringLiteral("13800138000"), QStringLiteral("你好"), {}),
              1001);
    EXPECT_EQ(client->SubmitMsg(2, QStringLiteral("13800138001"), QStringLiteral("again"),
                                QStringLiteral("12")),
              1002);
    QString a, b, c, t;
    qint64 id = 0;
    EXPECT_EQ(client->CheckMOMsg(a, b, c, t, id), 2);
    EXPECT_EQ(client->Logout(), 0);

    const auto reqs = sim.requests();
    // Fatal, because the loop below indexes order[] by the number of requests and would run past
    // its five entries if more had come.
    ASSERT_EQ(reqs.size(), 5u);
    const Endpoint order[] = {Endpoint::Logon, Endpoint::Submit, Endpoint::Submit, Endpoint::MOPoll,
                              Endpoint::Logout};
    for (size_t i = 0; i < reqs.size(); ++i)
        EXPECT_EQ(reqs[i].endpoint, order[i]) << i;
    // The designed paths and parameters, only the scheme differs.
    EXPECT_EQ(reqs[0].path, "/OCM/SMS.asp");
    EXPECT_EQ(reqs[0].rawQuery, "UID=user01&PWD=tls%2Dpa55%21");
    // Index 2 is the second submit, after the log-on and the first submit. It is the one with an
    // extension, which appears as ReplyAddr=12.
    EXPECT_EQ(reqs[2].rawQuery, "UID=user01&PWD=tls%2Dpa55%21&MsgID=2&DesAddr=13800138001"
                                "&ReplyAddr=12&Content=again");
    EXPECT_EQ(reqs[4].path, "/OCM/Exit.asp");
    EXPECT_TRUE(sim.activeSessions().empty()); // the session cookie went back over https
    const auto sent = sim.submitted();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].content, "你好");
    // The first entry is a progress notice with number 0, raised through the error signal by the
    // poll. The log-on, the submits and the log-off add nothing to the list.
    EXPECT_EQ(events, (QStringList{QStringLiteral("Error(0,检测上行短消息...)"),
                                   QStringLiteral("13900000001:上行一"),
                                   QStringLiteral("13900000002:second")}));
    expectNoPassword();
}

// Each case breaks one thing only, so the detail text shows which check refused: a right name with
// an unknown authority, or a known authority with a wrong name.
struct RefusedCase {
    const char* name;
    bool otherName;     ///< the certificate names another host
    bool withCAFile;    ///< the authority is given
    const char* detail; ///< part of libcurl's detail
};

class TlsRefused : public TlsClientTest, public ::testing::WithParamInterface<RefusedCase> {};

// Nothing reaches the gateway: the handshake fails before any request is sent, and every
// operation fails by the exception rule with libcurl's text.
TEST_P(TlsRefused, FailedVerificationSendsNothing) {
    const RefusedCase& p = GetParam();
    serve(p.otherName ? certs.otherNameCert : certs.serverCert,
          p.otherName ? certs.otherNameKey : certs.serverKey);
    makeClient(p.withCAFile ? certs.authority : QString());

    // CURLE_PEER_FAILED_VERIFICATION is 60, so the expected number is -100060.
    const qint32 verifyFailed = -(100000 + CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(logon(host()), verifyFailed);
    // Asking libcurl for its general text keeps this comparison independent of its version. The
    // detail strings in the cases are literals and depend on the wording of libcurl and its TLS
    // library.
    const QString curlText = QString::fromUtf8(curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
    EXPECT_TRUE(client->ErrMsg().startsWith(QStringLiteral("Logon 发生异常！") + curlText))
        << client->ErrMsg().toStdString();
    // libcurl's detail says what was wrong.
    EXPECT_TRUE(client->ErrMsg().contains(QString::fromUtf8(p.detail)))
        << client->ErrMsg().toStdString();
    // Even after the failed log-on, a submit and a poll must return the verification failure
    // itself, not some number for a missing log-on.
    EXPECT_EQ(client->SubmitMsg(1, QStringLiteral("13800138000"), QStringLiteral("x"), {}),
              verifyFailed);
    QString a, b, c, t;
    qint64 id = 0;
    EXPECT_EQ(client->CheckMOMsg(a, b, c, t, id), verifyFailed);
    EXPECT_EQ(sim.requestCount(), 0u);
    EXPECT_TRUE(sim.submitted().empty());
    expectNoPassword();
}

// The last argument turns name into part of the test's name, so each must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TlsRefused,
                         ::testing::Values(RefusedCase{"UnknownAuthority", false, false,
                                                       "unable to get local issuer certificate"},
                                           RefusedCase{"WrongHostName", true, true,
                                                       "no alternative certificate subject name"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TlsClientTest, AnHttpsGatewayIsNeverLeftForPlainHttp) {
    serve(certs.serverCert, certs.serverKey);
    makeClient(certs.authority);
    GatewaySimulator::Behaviour down;
    // The redirect names the simulator's own port, but with plain http.
    down.redirect = "http://127.0.0.1:" + std::to_string(sim.port()) + "/OCM/SMS.asp";
    sim.setBehaviour(Endpoint::Logon, down);
    // CURLE_UNSUPPORTED_PROTOCOL is 1, giving -100001: libcurl refuses the redirect's scheme. The
    // one request counted is the https log-on that was answered with the redirect.
    EXPECT_EQ(logon(host()), -(100000 + CURLE_UNSUPPORTED_PROTOCOL));
    EXPECT_EQ(sim.requestCount(), 1u);
    EXPECT_FALSE(client->isMOTimerActive());

    // A CAFile that cannot be read is a failure too, not a reason to skip the check.
    makeClient(dir.path() + QStringLiteral("/missing.pem"));
    // With the redirect gone, the unreadable CAFile is the only cause left for the next failure.
    sim.clearBehaviours();
    // Only the range is checked: below -100000 means a transport failure, whichever libcurl code
    // it carries. The count staying at 1 also shows that replacing the first client, which never
    // logged on, sent no log-off.
    EXPECT_LT(logon(host()), -100000);
    EXPECT_EQ(sim.requestCount(), 1u);
}

struct BaseCase {
    const char* setting;
    const char* client;
    const char* page;
};

class AddressBase : public ::testing::TestWithParam<BaseCase> {};

// A plain host keeps the designed "HTTP://" (and the account page's "http://") exactly.
TEST_P(AddressBase, HostSettingGivesTheSchemeAndHost) {
    const QString setting = QString::fromUtf8(GetParam().setting);
    EXPECT_EQ(GatewayAddress::clientBase(setting), QString::fromUtf8(GetParam().client));
    EXPECT_EQ(GatewayAddress::pageBase(setting), QString::fromUtf8(GetParam().page));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressBase,
    ::testing::Values(
        BaseCase{"sms.morvane.com", "HTTP://sms.morvane.com", "http://sms.morvane.com"},
        BaseCase{"127.0.0.1:8080", "HTTP://127.0.0.1:8080", "http://127.0.0.1:8080"},
        BaseCase{"https://gw.example:8443", "https://gw.example:8443", "https://gw.example:8443"},
        BaseCase{"HTTPS://gw.example", "https://gw.example", "https://gw.example"},
        BaseCase{"http://gw.example", "HTTP://gw.example", "http://gw.example"}));

TEST_F(TlsClientTest, TheSessionPoolSpeaksHttpsWithTheSameAuthority) {
    serve(certs.serverCert, certs.serverKey);
    GatewaySessionPool trusting(2);
    trusting.setRequestTimeouts(2000, 5000);
    trusting.setCAFile(certs.authority);
    ASSERT_GE(trusting.Logon(QString::fromUtf8(Uid), QString::fromUtf8(Pwd), host()), 0)
        << trusting.logonText().toStdString();
    // Two submits with no collect between them, so that both sessions can be put to use and not
    // just the first.
    ASSERT_TRUE(trusting.submit(1, 1, QStringLiteral("13800138000"), QStringLiteral("a"), {}));
    ASSERT_TRUE(trusting.submit(2, 2, QStringLiteral("13800138001"), QStringLiteral("b"), {}));
    QVector<GatewaySessionPool::Result> results;
    // At 100 ms a round this gives up after about 10 seconds, longer than the 5-second request
    // time-out, so a request that timed out would still be collected and show its text below.
    for (int i = 0; i < 100 && results.size() < 2; ++i)
        results += trusting.collect(100);
    ASSERT_EQ(results.size(), 2);
    for (const auto& r : results)
        EXPECT_GT(r.rc, 0) << r.sErrMsg.toStdString();
    // Without the authority the certificate does not verify, and nothing goes out in clear.
    GatewaySessionPool system(2);
    system.setRequestTimeouts(2000, 5000);
    // Below -100000 tells a failed transfer from a refusal by the gateway, which would be a small
    // number such as -2.
    EXPECT_LT(system.Logon(QString::fromUtf8(Uid), QString::fromUtf8(Pwd), host()), -100000);
    EXPECT_TRUE(system.logonText().startsWith(QStringLiteral("Logon 发生异常！")))
        << system.logonText().toStdString();
    EXPECT_FALSE(system.logonText().contains(QStringLiteral("pa55")));
}

} // namespace
