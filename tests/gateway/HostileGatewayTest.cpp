// The client against a gateway of our own that answers as an attacker would: entities, huge and
// trickling replies, redirects to another host, and requests built from hostile row contents.
#include "tests/support/HostileGateway.h"

#include "common/Clock.h"
#include "gateway/coSMSClient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr const char* Uid = "user01";
// The checks search for this text without its last character: URLEncode turns ! into %21, so a
// search for the whole password would miss its encoded form.
constexpr const char* Pwd = "pa55w0rd!";
// The smallest qint32, so the inequality check on the log-on's result passes for every other
// value.
constexpr qint32 Any = std::numeric_limits<qint32>::min();

struct HostileCase {
    const char* name;
    // A function and not a finished reply, because the directory and the other host's port exist
    // only once the fixture does. It may also prepare the other host.
    std::function<HostileGateway::Reply(const QString& dir, HostileGateway& other)> reply;
    /** The log-on's result must not be this (what an obeyed reply would give); Any: no such. */
    qint32 notResult;
    bool reachesOther = false; ///< the reply sends the client on to the other host
};

// The client is declared last and so destroyed first, while the clock, both gateways and the
// directory still exist.
class Hostile : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
        client = std::make_unique<coSMSClient>(clock);
        // Kept short so that a slow reply is cut off by the client well inside the test's own time
        // limit.
        client->setRequestTimeouts(2000, 2000);
    }
    ManualClock clock;
    HostileGateway gateway;
    HostileGateway other; ///< another host for redirects: reached as "localhost"
    QTemporaryDir dir;
    std::unique_ptr<coSMSClient> client;
};

// Each reply ends the log-on within a few seconds, reads no file, follows no redirect with the
// account, and never shows the password.
TEST_P(Hostile, ReplyIsBoundedAndObeysNothing) {
    gateway.setReply(GetParam().reply(dir.path(), other));
    QElapsedTimer t;
    t.start();
    const qint32 rc = client->Logon(QString::fromUtf8(Uid), QString::fromUtf8(Pwd),
                                    QString::fromStdString(gateway.host()));
    // Leaves room above the 2000 ms time-outs, yet lies far below the 20 seconds or so that the
    // trickling reply would need to finish.
    EXPECT_LT(t.elapsed(), 6000);
    EXPECT_NE(rc, GetParam().notResult);
    EXPECT_FALSE(client->ErrMsg().contains(QStringLiteral("pa55w0rd")));
    // Compares both ways: the redirect row must reach the other host, and the remaining rows must
    // not.
    EXPECT_EQ(!other.requests().empty(), GetParam().reachesOther);
    // Does nothing for rows that never reach the other host.
    for (const std::string& r : other.requests()) {
        EXPECT_EQ(r.find("pa55w0rd"), std::string::npos) << r;
        EXPECT_EQ(r.find(Uid), std::string::npos) << r;
        // The redirect reply sets a cookie, which must stay with the host that set it.
        EXPECT_EQ(r.find("Cookie"), std::string::npos) << r;
    }
}

// Fills in the body only and leaves the other fields at their defaults; the text is not checked
// for being XML.
HostileGateway::Reply xml(const std::string& body) {
    HostileGateway::Reply r;
    r.body = body;
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Hostile,
    ::testing::Values(
        HostileCase{"ExternalEntity",
                    [](const QString& dir, HostileGateway&) {
                        const QString secret = dir + QStringLiteral("/secret");
                        QFile f(secret);
                        // The file is flushed and closed when f goes out of scope on return,
                        // before the log-on starts.
                        f.open(QIODevice::WriteOnly);
                        f.write("4242");
                        // If the entity were resolved, N would hold the file's 4242 and the log-on
                        // would return it, which is this row's forbidden result.
                        return xml(
                            "<?xml version=\"1.0\"?><!DOCTYPE R [<!ENTITY x SYSTEM \"file://" +
                            secret.toStdString() + "\">]><R><N>&x;</N><M>m</M></R>");
                    },
                    4242},
        HostileCase{"EntityBomb",
                    [](const QString&, HostileGateway&) {
                        std::string d = "<?xml version=\"1.0\"?><!DOCTYPE R [<!ENTITY a \"1\">";
                        char prev = 'a';
                        // Each entity refers ten times to the one before: b stands for 10 digits,
                        // c for 100, and k for 10^10, from a document of well under a kilobyte.
                        for (char c = 'b'; c <= 'k'; ++c, ++prev) {
                            std::string refs;
                            for (int i = 0; i < 10; ++i)
                                refs += std::string("&") + prev + ';';
                            d += std::string("<!ENTITY ") + c + " \"" + refs + "\">";
                        }
                        return xml(d + "]><R><N>&k;</N><M>m</M></R>");
                    },
                    Any},
        HostileCase{"FiftyMegabytes",
                    [](const QString&, HostileGateway&) {
                        // One MiB of blanks sent 50 times makes 52,428,800 bytes without holding
                        // them all here. The body has no N, and that must not read as the success
                        // value 0.
                        HostileGateway::Reply r = xml(std::string(1 << 20, ' '));
                        r.repeat = 50;
                        return r;
                    },
                    0},
        HostileCase{"Trickling",
                    [](const QString&, HostileGateway&) {
                        HostileGateway::Reply r =
                            xml("<R><N>0</N><M>" + std::string(4000, 'x') + "</M></R>");
                        // The body is 4022 bytes, so at 5 ms each it takes about 20 seconds. It is
                        // well formed and says 0, so a client that waited for the end would report
                        // success.
                        r.perByte = std::chrono::milliseconds(5);
                        return r;
                    },
                    0},
        HostileCase{"RedirectToAnotherHost",
                    [](const QString&, HostileGateway& other) {
                        other.setReply(xml("<R><N>0</N><M>ok</M></R>"));
                        HostileGateway::Reply r;
                        // Keeps the colon, so the port can be put straight after localhost. A host
                        // without a colon would make substr throw.
                        const std::string port = other.host().substr(other.host().find(':'));
                        // The target carries no account data, so any found at the other host must
                        // have been added by the client.
                        r.head = "HTTP/1.1 302 Found\r\nLocation: http://localhost" + port +
                                 "/OCM/SMS.asp\r\nSet-Cookie: s=1\r\n";
                        return r;
                    },
                    Any, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Row contents that would change the request: the content is percent-encoded, addresses that
// are not plain digits never leave the station.
TEST(HostileRows, ContentIsEncodedAndBadAddressesAreRefusedBeforeAnyRequest) {
    ManualClock clock;
    HostileGateway gateway;
    HostileGateway::Reply ok;
    ok.body = "<R><N>1</N><M>ok</M></R>";
    gateway.setReply(ok);
    coSMSClient client(clock);
    client.setRequestTimeouts(2000, 2000);
    ASSERT_GE(client.Logon(QString::fromUtf8(Uid), QString::fromUtf8(Pwd),
                           QString::fromStdString(gateway.host())),
              0);
    // Counted after the log-on, so that its own requests do not disturb the comparisons below.
    const std::size_t before = gateway.requests().size();
    // The two refusals have different numbers: -2 for the destination, -3 for the extension.
    EXPECT_EQ(client.SubmitMsg(1, QStringLiteral("13800138000&UID=evil"), QStringLiteral("x"), {}),
              -2);
    EXPECT_EQ(client.SubmitMsg(2, QStringLiteral("13800138000"), QStringLiteral("x"),
                               QStringLiteral("12&PWD=x")),
              -3);
    EXPECT_EQ(gateway.requests().size(), before);
    // The same kind of text is accepted as content, because there it can be encoded: the line
    // break as %0D%0A, each blank as %20.
    EXPECT_GE(client.SubmitMsg(3, QStringLiteral("13800138000"),
                               QStringLiteral("a&UID=evil\r\nHost: other #x"), {}),
              0);
    const std::vector<std::string> reqs = gateway.requests();
    // Stops here if nothing was sent, since the last request is read next.
    ASSERT_EQ(reqs.size(), before + 1);
    const std::string line = reqs.back().substr(0, reqs.back().find("\r\n"));
    EXPECT_EQ(line.find("&UID=evil"), std::string::npos) << line;
    // The blank after GET is at index 3, so the search from 4 finds the one ending the target. In
    // "GET /x HTTP/1.1" both searches give 6; a raw blank in the content would make them differ.
    EXPECT_EQ(line.find(' ', 4), line.rfind(' ')) << line; // no blank inside the target
    // Searches the whole request, as a raw line break would put this text in a header line after
    // the first.
    EXPECT_EQ(reqs.back().find("Host: other"), std::string::npos) << reqs.back();
}

} // namespace
