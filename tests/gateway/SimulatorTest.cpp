// The simulator itself: what tests and the demo rely on beyond the client's own tests.
#include "tools/GatewaySimulator.h"

#include <atomic>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives a running gateway simulator over real HTTP with libcurl, checking both the answers and
// what the simulator recorded. The fixture starts a simulator with one account and builds the base
// URL; a test may then set a Behaviour (a delay or a fault) on one endpoint, send requests and
// read back the simulator's records. Single requests go through a blocking helper. The two tests
// with many sessions run a curl multi handle on a client thread, so the main thread can wait on
// the simulator meanwhile, and they join that thread before touching the handles again.
struct Fetched {
    // Stays 0 when no HTTP response arrived, so a failed transfer cannot pass for a 200, 404 or
    // 500.
    long status = 0;
    std::string body;
    std::string contentType;
};

// libcurl may deliver one body in several pieces, hence the append; a caller that reuses its
// string has to clear it between requests. Returning anything but size * n would make libcurl
// abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// Without a write callback libcurl would print the bodies to stdout.
size_t discard(char*, size_t size, size_t n, void*) {
    return size * n;
}

// Blocks for at most five seconds. The result of the transfer is not reported separately: after a
// failure the caller sees it in the status or an incomplete body.
Fetched fetch(const std::string& url) {
    Fetched f;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &f.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &f.status);
    // The string belongs to the curl handle, so it is copied into the result before the cleanup
    // frees it. It is null when the response named no content type.
    char* ct = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &ct);
    if (ct)
        f.contentType = ct;
    curl_easy_cleanup(curl);
    return f;
}

class SimulatorTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can count on a started
    // simulator and a usable base URL.
    void SetUp() override {
        sim.addAccount("demo", "secret");
        ASSERT_TRUE(sim.start());
        base = "http://" + sim.host();
    }
    // GoogleTest builds a new fixture object for each test, so recorded requests, behaviours and
    // queued messages do not carry over from one test to the next.
    GatewaySimulator sim;
    std::string base;
};

// The fixture's simulator still holds the port when the second one asks for it, so start() has to
// report failure instead of listening beside it.
TEST_F(SimulatorTest, ATakenPortIsRefusedNotShared) {
    GatewaySimulator second;
    EXPECT_FALSE(second.start(sim.port()));
}

TEST_F(SimulatorTest, LogLinesMaskPasswordsAndPathsIgnoreCase) {
    std::vector<std::string> lines;
    std::mutex m;
    // The sink can be called from a server thread while the test thread is fetching, so both sides
    // take the mutex before touching the lines.
    sim.setLogSink([&](const std::string& l) {
        std::lock_guard lock(m);
        lines.push_back(l);
    });
    EXPECT_NE(fetch(base + "/ocm/sms.asp?UID=demo&PWD=secret").body.find("<Result>0</Result>"),
              std::string::npos);
    const Fetched page = fetch(base + "/ocm/user.asp?uid=demo&PWD=secret");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.contentType.find("text/html"), std::string::npos);
    EXPECT_NE(page.body.find("demo"), std::string::npos);
    EXPECT_EQ(fetch(base + "/nothing").status, 404);
    std::lock_guard lock(m);
    // Three fetches, the 404 among them, give one line each. The check is fatal because lines[0]
    // is read below.
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& l : lines)
        EXPECT_EQ(l.find("secret"), std::string::npos) << l;
    EXPECT_NE(lines[0].find("PWD=***"), std::string::npos);
    EXPECT_EQ(sim.requests()[0].path, "/ocm/sms.asp"); // recorded as sent
}

TEST_F(SimulatorTest, OneShotBehaviourAndMOQueue) {
    // With remaining at 1 the fault hits the first poll alone. That poll must leave the message
    // queued: the count stays 1 after the 500, and the second poll delivers the message and brings
    // it to 0.
    GatewaySimulator::Behaviour b;
    b.fault = GatewaySimulator::Fault::Http500;
    b.remaining = 1;
    sim.setBehaviour(GatewaySimulator::Endpoint::MOPoll, b);
    sim.queueMO({"10657000", "13800000001", "hi", "t", "7"});
    EXPECT_EQ(fetch(base + "/OCM/MOMsg.asp?UID=demo&PWD=secret").status, 500);
    EXPECT_EQ(sim.queuedMOCount(), 1u);
    const Fetched f = fetch(base + "/OCM/MOMsg.asp?UID=demo&PWD=secret");
    EXPECT_NE(f.body.find("<SvrID>7</SvrID>"), std::string::npos);
    EXPECT_EQ(sim.queuedMOCount(), 0u);
    // A wrong password is refused inside the reply with result -2, in contrast to the HTTP 500 of
    // the injected fault.
    EXPECT_NE(fetch(base + "/OCM/MOMsg.asp?UID=demo&PWD=bad").body.find("<Result>-2</Result>"),
              std::string::npos);
}

TEST_F(SimulatorTest, StopCutsAPendingDelayShort) {
    GatewaySimulator::Behaviour b;
    b.delay = std::chrono::milliseconds(60000);
    // SMS.asp serves logons and submits alike. The request below carries just UID and PWD, so the
    // behaviour is set on Logon; the tests that add MsgID and the other message fields set theirs
    // on Submit.
    sim.setBehaviour(GatewaySimulator::Endpoint::Logon, b);
    std::thread client([&] { fetch(base + "/OCM/SMS.asp?UID=demo&PWD=secret"); });
    // Stopping before the request has arrived would leave no pending delay to cut, and the test
    // would prove nothing.
    ASSERT_TRUE(sim.waitForRequests(1, std::chrono::seconds(5)));
    sim.stop(); // returns long before the minute is up, or the test times out
    client.join();
    EXPECT_FALSE(sim.isRunning());
}

TEST_F(SimulatorTest, KeepsOneConnectionForHundredsOfRequests) {
    // A real web server keeps a reused connection; a new one every few requests would make the
    // simulator, not the client, the measure of the send pass.
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
    // The two adjacent literals join into one number, DesAddr=13800138000.
    const std::string url = base + "/OCM/SMS.asp?UID=demo&PWD=secret&MsgID=1&DesAddr=1380013800"
                                   "0&ReplyAddr=&Content=x";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    curl_easy_cleanup(curl);
    const auto requests = sim.requests();
    ASSERT_EQ(requests.size(), 150u);
    // A new connection would normally come from another client port, so 150 equal ports mean that
    // the first connection was kept throughout.
    for (const auto& r : requests)
        EXPECT_EQ(r.remotePort, requests.front().remotePort);
}

TEST_F(SimulatorTest, AnswersDozensOfKeptConnectionsAtOnce) {
    // Every kept-alive connection holds a server worker: a client with 40 sessions must find
    // all 40 of its requests taken while the first ones are still being answered.
    GatewaySimulator::Behaviour slow;
    slow.delay = std::chrono::milliseconds(60000);
    sim.setBehaviour(GatewaySimulator::Endpoint::Submit, slow);
    constexpr int Sessions = 40;
    CURLM* multi = curl_multi_init();
    std::vector<CURL*> handles;
    const std::string url =
        base + "/OCM/SMS.asp?UID=demo&PWD=secret&MsgID=1&DesAddr=1&ReplyAddr=&Content=x";
    for (int i = 0; i < Sessions; ++i) {
        CURL* h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
        // Longer than the 60-second delay, so the client does not give up on its own while the
        // simulator is holding the answers.
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 65000L);
        curl_multi_add_handle(multi, h);
        handles.push_back(h);
    }
    // Lets the test end the client loop even if transfers are still running. The loop polls for at
    // most 50 ms at a time, so it notices the flag soon.
    std::atomic<bool> done{false};
    std::thread client([&] {
        int running = 1;
        while (running > 0 && !done) {
            curl_multi_perform(multi, &running);
            curl_multi_poll(multi, nullptr, 0, 50, nullptr);
        }
    });
    EXPECT_TRUE(sim.waitForRequests(Sessions, std::chrono::seconds(20)));
    sim.stop(); // cuts the delays short
    done = true;
    client.join();
    // Safe to do from this thread only after the join, since a multi handle must not be used by
    // two threads at once. Easy handles leave the multi before either is freed.
    for (CURL* h : handles) {
        curl_multi_remove_handle(multi, h);
        curl_easy_cleanup(h);
    }
    curl_multi_cleanup(multi);
}

TEST_F(SimulatorTest, ServesHundredsOfKeptConnectionsWithDelayedAnswers) {
    // A client with hundreds of sessions across a WAN: every one of its first submits must be
    // taken while the others wait out their delay, each answered as usual, and the next submit
    // of each session must come over the same connection.
    constexpr int Sessions = 300;
    GatewaySimulator::Behaviour late;
    late.delay = std::chrono::milliseconds(4000);
    // 300 delayed answers use up the behaviour exactly in the first round, so submits 301 to 600
    // meet no delay.
    late.remaining = Sessions; // the second round is answered at once
    sim.setBehaviour(GatewaySimulator::Endpoint::Submit, late);

    struct Session {
        CURL* handle = nullptr;
        std::string url;
        std::string body;
        // Counts finished transfers: 0 becomes 1 after the first answer and the handle is queued
        // again; 1 becomes 2 after the second and the session is over.
        int round = 0;
    };
    // Sized once and not resized afterwards, because curl keeps pointers to the elements and to
    // their bodies.
    std::vector<Session> sessions(Sessions);
    CURLM* multi = curl_multi_init();
    for (int i = 0; i < Sessions; ++i) {
        Session& s = sessions[size_t(i)];
        s.handle = curl_easy_init();
        s.url = base + "/OCM/SMS.asp?UID=demo&PWD=secret&MsgID=" + std::to_string(i + 1) +
                "&DesAddr=13800138000&ReplyAddr=&Content=x";
        curl_easy_setopt(s.handle, CURLOPT_URL, s.url.c_str());
        curl_easy_setopt(s.handle, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(s.handle, CURLOPT_WRITEDATA, &s.body);
        curl_easy_setopt(s.handle, CURLOPT_TIMEOUT_MS, 15000L);
        curl_easy_setopt(s.handle, CURLOPT_PRIVATE, &s);
        curl_multi_add_handle(multi, s.handle);
    }
    std::vector<std::string> failures; // the client thread's until joined
    std::thread client([&] {
        int running = 1;
        while (running > 0) {
            curl_multi_perform(multi, &running);
            int left = 0;
            // One perform call can finish several transfers, so the message queue is drained
            // before polling again.
            while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
                Session* s = nullptr;
                curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &s);
                long status = 0;
                curl_easy_getinfo(m->easy_handle, CURLINFO_RESPONSE_CODE, &status);
                if (m->data.result != CURLE_OK || status != 200 ||
                    s->body.find("<Message>提交成功！</Message>") == std::string::npos)
                    failures.push_back(s->url + ": " + curl_easy_strerror(m->data.result) + " " +
                                       s->body);
                curl_multi_remove_handle(multi, m->easy_handle);
                if (++s->round < 2) {
                    // The callback appends, so without this the success text of the first answer
                    // would also satisfy the check on the second.
                    s->body.clear();
                    curl_multi_add_handle(multi, m->easy_handle);
                    // The count from curl_multi_perform predates the re-added handle. If it was 0,
                    // the loop would end with the second round still unsent.
                    running = 1;
                }
            }
            curl_multi_poll(multi, nullptr, 0, 50, nullptr);
        }
    });
    // All of them in before the first delay is up.
    EXPECT_TRUE(sim.waitForRequests(Sessions, std::chrono::milliseconds(3500)));
    client.join();
    for (Session& s : sessions)
        curl_easy_cleanup(s.handle);
    curl_multi_cleanup(multi);

    // GoogleTest evaluates the streamed part only when the check fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, e.g. " << failures.front();
    const auto submitted = sim.submitted();
    ASSERT_EQ(submitted.size(), size_t(2 * Sessions));
    std::set<std::int32_t> ids;
    for (const auto& s : submitted)
        ids.insert(s.svrId);
    EXPECT_EQ(ids.size(), submitted.size()); // every answer its own message id
    // 600 requests from 300 distinct client ports: the second round reused the connections of the
    // first.
    std::map<int, int> perConnection;
    for (const auto& r : sim.requests())
        ++perConnection[r.remotePort];
    EXPECT_EQ(perConnection.size(), size_t(Sessions)); // no connection opened twice
}

} // namespace
