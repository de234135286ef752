#pragma once

#include "tools/GatewaySimulator.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <httplib.h>
#include <map>
#include <mutex>
#include <random>
#include <thread>

/**
 * The simulator's state and its answers to requests. handle() runs on the server's threads; the
 * public calls take `mutex` as well, so everything below it is guarded by that lock unless it
 * says otherwise.
 */
struct GatewaySimulator::Impl {
    httplib::Server server;
    std::unique_ptr<httplib::SSLServer> tlsServer; ///< serves instead of `server` when set
    /** The server that listens: the https one once useTls() has set it up. */
    httplib::Server& active() { return tlsServer ? *tlsServer : server; }
    int listenSocket = -1; ///< the active server's, once bound
    std::thread thread;
    std::atomic<bool> running{false};
    int port = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable changed; // request recorded, or stop requested
    // Only a stop ends a delayed answer early: a delay that woke on every request recorded
    // would cost the simulator a wake-up per request and per waiting answer.
    std::condition_variable stopRequested;
    bool stopping = false;
    std::map<std::string, std::string> accounts;
    std::map<std::string, std::string> sessions; // cookie value -> uid
    std::size_t maxSessions = 0;                 // per account; 0: no limit
    std::vector<MOMessage> moQueue;
    std::int64_t nextId = 1001;
    std::vector<Submitted> submitted;
    std::map<Endpoint, Behaviour> behaviours;
    std::map<Endpoint, std::deque<Behaviour>> queuedBehaviours; // one request each, first
    Encoding encoding = Encoding::Utf8;
    std::vector<Request> requests; // while recording
    std::size_t requestTotal = 0;  // since the last clearRequests()
    bool recording = true;
    std::map<std::string, std::size_t> sentBy; // uid -> accepted submits, for the account page
    std::mutex logMutex;                       // guards logSink and serialises its calls
    std::function<void(const std::string&)> logSink;
    std::mt19937_64 rng{std::random_device{}()};

    /** Answers one request: records it, applies the steered behaviour, else the endpoint's own. */
    void handle(const httplib::Request& req, httplib::Response& res);

private:
    /** Result, message and the elements after them of an XML reply. */
    struct Reply {
        std::string result;
        std::string message;
        std::string extra;
    };

    static Request readRequest(const httplib::Request& req);
    void logRequest(const Request& r);
    /** Answers with the steered fault, redirect or body; false when the behaviour sets none. */
    bool answerSteered(const Behaviour& b, httplib::Response& res) const;
    void answerFault(const Behaviour& b, httplib::Response& res) const;
    void answerEndpoint(const Request& r, const std::optional<Behaviour>& b,
                        httplib::Response& res);

    // One per endpoint; the lock is held.
    Reply logOn(const Request& r, httplib::Response& res);
    Reply submit(const Request& r);
    Reply pollMO(const Request& r);
    Reply logOff(const Request& r);
    void answerAccountPage(const Request& r, httplib::Response& res) const;

    static Endpoint classify(const std::string& path,
                             const std::vector<std::pair<std::string, std::string>>& params);
    /** Takes the steered behaviour for this request (counting down one-shot ones). Locked. */
    std::optional<Behaviour> takeBehaviour(Endpoint e);
    /** Case-insensitive parameter lookup, as ASP's Request.QueryString does. */
    static std::string get(const Request& r, const std::string& name);
    bool credentialsOk(const Request& r) const;
    std::size_t sessionsOf(const std::string& uid) const;
    std::string newSession();
    std::string xmlReply(const Reply& reply) const;
    void sendXml(httplib::Response& res, std::string body) const;
};
