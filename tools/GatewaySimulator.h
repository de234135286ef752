#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

/**
 * A stand-in for the SMS gateway on loopback: the log-on/submit page, the MO poll, the log-off
 * and the account page, with accounts, a session cookie, an MO queue and a message id counter.
 * Tests steer its replies per endpoint; every request is recorded. Thread-safe: the HTTP server
 * answers on its own threads while tests call in from theirs. All texts are UTF-8.
 *
 * Reply layout (XML):
 *   <Response><Result>n</Result><Message>text</Message>
 *     [<MOMsgs><MOMsg><ReceiveAddr/><SourceAddr/><Content/><ReceiveTime/><SvrID/></MOMsg>...</MOMsgs>]
 *   </Response>
 * Paths match without regard to letter case, as on the real (IIS) host; the recorded path keeps
 * the case the client sent.
 */
class GatewaySimulator {
public:
    enum class Endpoint {
        Logon,       ///< /OCM/SMS.asp with only UID and PWD
        Submit,      ///< /OCM/SMS.asp with MsgID (and DesAddr, ReplyAddr, Content)
        MOPoll,      ///< /OCM/MOMsg.asp
        Logout,      ///< /OCM/Exit.asp
        AccountPage, ///< /ocm/user.asp (HTML)
        Unknown,     ///< anything else: 404
    };

    /** How XML replies are encoded. */
    enum class Encoding {
        Utf8,              ///< declares utf-8, UTF-8 bytes (the default)
        Gb2312,            ///< declares gb2312 and sends GBK bytes, as the real gateway does
        GbkHttpCharset,    ///< no encoding in the declaration; GBK bytes; Content-Type charset=GBK
        Utf8NoDeclaration, ///< no XML declaration at all, UTF-8 bytes
        GbkLabelledUtf8,   ///< declares utf-8 but sends GBK bytes: a label that lies
    };

    enum class Fault {
        None,
        Http500,         ///< status 500 with a small XML body
        MalformedXml,    ///< an unclosed element
        NotXml,          ///< a plain-text body
        MissingChildren, ///< a root holding only the result element
        DropConnection,  ///< headers sent, then the connection is closed before the body
        /** Status 200 with a web server's error page (text/html, well-formed), as a proxy or
         *  load balancer in front of the gateway serves while it is away. */
        HtmlPage,
    };

    /** A steered reply for one endpoint. Unset fields keep the simulator's own behaviour. */
    struct Behaviour {
        std::optional<std::string> result;  ///< text of child 0 instead of the computed number
        std::optional<std::string> message; ///< text of child 1
        std::optional<std::string> body;    ///< raw reply body, sent byte for byte (text/xml)
        Fault fault = Fault::None;
        std::chrono::milliseconds delay{0};  ///< wait before answering (cut short by stop())
        std::optional<std::string> redirect; ///< answer 302 with this Location
        int remaining = -1;                  ///< requests it applies to; -1 until cleared
    };

    struct MOMessage {
        std::string receiveAddr;
        std::string sourceAddr;
        std::string content;
        std::string receiveTime; ///< sent as it stands, e.g. "2026-01-01 12:00:00"
        std::string svrId;       ///< text of SvrID, so tests can send out-of-range numbers
    };

    struct Request {
        Endpoint endpoint = Endpoint::Unknown;
        std::string method;
        std::string path;     ///< as sent, e.g. "/OCM/SMS.asp"
        std::string rawQuery; ///< everything after '?', exactly as sent
        std::string cookies;  ///< the Cookie header, empty when none
        /** Every request header as received (names as sent). */
        std::vector<std::pair<std::string, std::string>> headers;
        int remotePort = 0; ///< client side of the connection: equal ports mean a reused one
        /** Query parameters in order, percent-decoded and converted from GBK to UTF-8. */
        std::vector<std::pair<std::string, std::string>> params;
        /** Value of the first parameter of that exact name, or empty. */
        std::string param(const std::string& name) const;
        bool hasParam(const std::string& name) const;
        /** Value of the first header of that name (any case), or empty. */
        std::string header(const std::string& name) const;
    };

    /** A submit the simulator accepted. */
    struct Submitted {
        std::int64_t svrId = 0; ///< the number it returned
        std::string uid;
        std::string msgId;
        std::string desAddr;
        std::string replyAddr;
        std::string content;
    };

    GatewaySimulator();
    ~GatewaySimulator(); ///< stops
    GatewaySimulator(const GatewaySimulator&) = delete;
    GatewaySimulator& operator=(const GatewaySimulator&) = delete;

    /**
     * Serves https with this certificate chain and key (PEM files) instead of plain http. Call
     * before start(); false when the files do not make a usable server.
     */
    bool useTls(const std::string& certFile, const std::string& keyFile);
    bool isTls() const;

    /** Binds (port 0: the OS picks) and serves on a thread of its own. False when it cannot bind.
     */
    bool start(int port = 0, const std::string& bindAddress = "127.0.0.1");
    void stop();
    bool isRunning() const;
    int port() const;
    /** "127.0.0.1:PORT", or "https://127.0.0.1:PORT" with TLS: the gateway host setting. */
    std::string host() const;

    void addAccount(const std::string& uid, const std::string& pwd);
    /**
     * Sessions an account may hold at once, as a provider allows (0, the default: any number);
     * a log-on beyond them is refused with -3 and leaves the others logged on.
     */
    void setMaxSessions(std::size_t n);
    void removeAccount(const std::string& uid);

    /** Incoming messages handed out (all of them, oldest first) by the next MO poll. */
    void queueMO(const MOMessage& message);
    std::size_t queuedMOCount() const;
    void clearMO();

    /** Id the next accepted submit gets (default 1001); counts up by one, in 64 bits as a
     *  gateway may. */
    void setNextMessageId(std::int64_t id);
    std::vector<Submitted> submitted() const;

    void setBehaviour(Endpoint endpoint, const Behaviour& behaviour);
    /**
     * A behaviour for the next request of the endpoint only, after those queued before it and
     * ahead of the one set: requests sent back to back get their replies in turn.
     */
    void queueBehaviour(Endpoint endpoint, const Behaviour& behaviour);
    void clearBehaviour(Endpoint endpoint);
    void clearBehaviours();
    void setEncoding(Encoding encoding);

    /** The requests recorded (all of them unless recording was switched off). */
    std::vector<Request> requests() const;
    /** Requests answered or being answered, recorded or not. */
    std::size_t requestCount() const;
    void clearRequests();
    /**
     * Whether requests() and submitted() keep every request (on by default, for tests). The
     * program switches it off: a long run would otherwise keep every request it ever had.
     */
    void setRecording(bool on);
    /** Waits until at least `count` requests have come (recorded or not); false on time-out. */
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    /** Session cookie values of the accounts logged on (removed again by a log-off). */
    std::vector<std::string> activeSessions() const;
    /** Name of the session cookie the log-on sets. */
    static const char* sessionCookieName();

    /** One line per request, passwords masked. Called on the server's threads. */
    void setLogSink(std::function<void(const std::string&)> sink);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    void configure(httplib::Server& server);
};
