/*
 * Imitates an SMS gateway's ASP pages on an embedded HTTP or HTTPS server, with faults and answers
 * that a test can steer. A request goes through Impl::handle(), which parses the raw query as GBK,
 * classifies it, logs and records it, applies a steered behaviour and otherwise answers from the
 * accounts, sessions and message queue. The public methods change or copy that same state under
 * one mutex, so tests can call them while requests are served. TLS is chosen before start(), and
 * stop() wakes delayed answers before it joins the server thread.
 */
#include "GatewaySimulator.h"

#include "ConnectionWorkers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <httplib.h>
#include <iconv.h>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace {

/**
 * A conversion descriptor per thread and direction: opening one per parameter cost more than
 * the rest of a request's handling, with hundreds of sessions in flight.
 */
class Converter {
public:
    // iconv_open() reports failure as the value -1 cast to its type, not as null; ok() tests for
    // that.
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (ok())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    /** The descriptor in its initial state. */
    iconv_t reset() {
        // With null buffers iconv() only clears the state that an earlier, perhaps broken off,
        // text left behind.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        return m_cd;
    }

private:
    iconv_t m_cd;
};

// Converts as much as iconv() accepts in one call, then steps over each byte it rejects. Without a
// usable descriptor the text comes back unchanged.
std::string convert(const std::string& in, Converter& converter) {
    if (!converter.ok())
        return in;
    iconv_t cd = converter.reset();
    std::string out;
    // Roomy for GBK to UTF-8, where a character of two bytes becomes at most three: 10 bytes in
    // get 56 out.
    out.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
            // The output is full, so the text ends here; going on would only skip input.
            if (errno == E2BIG)
                break;
            // Undecodable byte: keep going with a question mark, as a lenient gateway would.
            if (dstLeft > 0) {
                *dst++ = '?';
                --dstLeft;
            }
            ++src;
            --srcLeft;
        }
    }
    // Cuts off the unused tail, since iconv() has counted `dstLeft` down.
    out.resize(out.size() - dstLeft);
    return out;
}

std::string gbkToUtf8(const std::string& s) {
    // The descriptor carries state between calls, so two threads must not convert through the same
    // one.
    thread_local Converter converter("UTF-8", "GBK");
    return convert(s, converter);
}
std::string utf8ToGbk(const std::string& s) {
    // TRANSLIT asks iconv for a similar character where GBK lacks the original one.
    thread_local Converter converter("GBK//TRANSLIT", "UTF-8");
    return convert(s, converter);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Not a hex digit; percentDecode() then leaves the percent sign as it stands.
    return -1;
}

/** Classic ASP decoding: %XX bytes, '+' is a blank. */
std::string percentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Both digits must lie inside the text: "%41" gives "A", while "%4" and "%zz" are copied
        // unchanged.
        if (s[i] == '%' && i + 2 < s.size() + 0 && hexValue(s[i + 1]) >= 0 &&
            hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            // Skips the two digits; the loop itself steps over the percent sign.
            i += 2;
        } else if (s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// Keeps the parameters in the order sent, duplicates included. "a=1&&b" gives a with "1" and b
// with an empty value; the empty part between is dropped.
std::vector<std::pair<std::string, std::string>> parseQuery(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> params;
    if (query.empty())
        return params;
    size_t start = 0;
    // The last part ends at query.size(), which sets `start` one past it and ends the loop.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        std::string part = query.substr(start, end - start);
        if (!part.empty()) {
            size_t eq = part.find('=');
            std::string name = eq == std::string::npos ? part : part.substr(0, eq);
            std::string value = eq == std::string::npos ? std::string() : part.substr(eq + 1);
            // Splitting comes before decoding, so an escaped "&" or "=" stays part of its value.
            // The charset comes after the escapes, since one character may span two: "%C4%E3"
            // becomes the bytes C4 E3, then 你.
            params.emplace_back(gbkToUtf8(percentDecode(name)), gbkToUtf8(percentDecode(value)));
        }
        start = end + 1;
    }
    return params;
}

std::string lower(std::string s) {
    // std::tolower() is undefined for negative values other than EOF, hence the unsigned char.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Works byte by byte on UTF-8, where the bytes of a multi-byte character never equal one of these
// ASCII signs.
std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

/** Query text with every PWD value replaced, for the log. */
std::string maskQuery(const std::string& query) {
    std::string out;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        std::string part = query.substr(start, end - start);
        size_t eq = part.find('=');
        // The name keeps its spelling and "=" in the log: "Pwd=abc" becomes "Pwd=***".
        if (eq != std::string::npos && lower(part.substr(0, eq)) == "pwd")
            part = part.substr(0, eq + 1) + "***";
        // Testing `start` as well keeps a leading separator: "&a=1" is logged as "&a=1", though
        // `out` is still empty at its second part.
        if (!out.empty() || start > 0)
            out += '&';
        out += part;
        start = end + 1;
    }
    return out;
}

// In "a=1; b=2" the blank after the semicolon is skipped before names are compared. The "="
// belongs to the comparison, so a longer name with the same beginning does not match. Absent
// cookies give an empty string.
std::string cookieValue(const std::string& header, const std::string& name) {
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos)
            end = header.size();
        std::string part = header.substr(pos, end - pos);
        size_t first = part.find_first_not_of(' ');
        if (first != std::string::npos)
            part = part.substr(first);
        if (part.rfind(name + "=", 0) == 0)
            return part.substr(name.size() + 1);
        pos = end + 1;
    }
    return {};
}

const char* endpointName(GatewaySimulator::Endpoint e) {
    switch (e) {
    case GatewaySimulator::Endpoint::Logon:
        return "logon";
    case GatewaySimulator::Endpoint::Submit:
        return "submit";
    case GatewaySimulator::Endpoint::MOPoll:
        return "mo-poll";
    case GatewaySimulator::Endpoint::Logout:
        return "logout";
    case GatewaySimulator::Endpoint::AccountPage:
        return "account-page";
    case GatewaySimulator::Endpoint::Unknown:
        break;
    }
    return "unknown";
}

constexpr std::size_t KeepAliveMaxRequests = 1000;
// Connections answered at once; more wait for a worker. Far above any client's sessions.
constexpr std::size_t MaxWorkers = 1024;
// Connections waiting to be accepted: cpp-httplib's own 5 drops the SYNs of a client opening
// hundreds of sessions at once, each retried a second or more later.
constexpr int ListenBacklog = 1024;

} // namespace

// Matches the exact case and returns the first of several equal names. A missing parameter and an
// empty one look alike here; hasParam() tells them apart.
std::string GatewaySimulator::Request::param(const std::string& name) const {
    for (const auto& [k, v] : params)
        if (k == name)
            return v;
    return {};
}

bool GatewaySimulator::Request::hasParam(const std::string& name) const {
    return std::any_of(params.begin(), params.end(),
                       [&](const auto& p) { return p.first == name; });
}

std::string GatewaySimulator::Request::header(const std::string& name) const {
    // HTTP header names are case-insensitive, so both sides are lowered.
    const std::string n = lower(name);
    for (const auto& [k, v] : headers)
        if (lower(k) == n)
            return v;
    return {};
}

struct GatewaySimulator::Impl {
    httplib::Server server;
    std::unique_ptr<httplib::SSLServer> tlsServer; ///< serves instead of `server` when set
    /** The server that listens: the https one once useTls() has set it up. */
    httplib::Server& active() { return tlsServer ? *tlsServer : server; }
    int listenSocket = -1; ///< the active server's, once bound
    std::thread thread;
    std::atomic<bool> running{false};
    int port = 0;

    // Guards the state below down to `sentBy`, and `rng` too. handle() holds it until its answer
    // is composed, releasing it only during a delay, so helpers called from there must not lock it
    // again.
    mutable std::mutex mutex;
    mutable std::condition_variable changed; // request recorded, or stop requested
    // Only a stop ends a delayed answer early: a delay that woke on every request recorded
    // would cost the simulator a wake-up per request and per waiting answer.
    std::condition_variable stopRequested;
    // Set by stop() and cleared by start(); the wait in handle() tests it, so a stop that comes
    // before the wait is not missed.
    bool stopping = false;
    std::map<std::string, std::string> accounts;
    std::map<std::string, std::string> sessions; // cookie value -> uid
    std::size_t maxSessions = 0;                 // per account; 0: no limit
    std::vector<MOMessage> moQueue;
    std::int32_t nextId = 1001;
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

    // Logon and submit share one page, told apart by whether a MsgID parameter is present, even an
    // empty one. "/OCM/sms.asp?UID=a&PWD=b" is a logon; with "&MsgID=7" added it is a submit.
    static Endpoint classify(const std::string& path,
                             const std::vector<std::pair<std::string, std::string>>& params) {
        const std::string p = lower(path);
        if (p == "/ocm/sms.asp") {
            bool submit = std::any_of(params.begin(), params.end(),
                                      [](const auto& kv) { return lower(kv.first) == "msgid"; });
            return submit ? Endpoint::Submit : Endpoint::Logon;
        }
        if (p == "/ocm/momsg.asp")
            return Endpoint::MOPoll;
        if (p == "/ocm/exit.asp")
            return Endpoint::Logout;
        if (p == "/ocm/user.asp")
            return Endpoint::AccountPage;
        return Endpoint::Unknown;
    }

    /** Takes the steered behaviour for this request (counting down one-shot ones). Locked. */
    std::optional<Behaviour> takeBehaviour(Endpoint e) {
        // Queued behaviours go first and serve one request each, whatever their `remaining` says;
        // the standing one is not counted down meanwhile.
        if (auto q = queuedBehaviours.find(e); q != queuedBehaviours.end() && !q->second.empty()) {
            Behaviour b = q->second.front();
            q->second.pop_front();
            return b;
        }
        auto it = behaviours.find(e);
        if (it == behaviours.end())
            return std::nullopt;
        Behaviour b = it->second;
        // With `remaining` at 2, the first request leaves 1 and the second removes the entry. At
        // zero the entry is not counted and stays until it is replaced or cleared.
        if (it->second.remaining > 0 && --it->second.remaining == 0)
            behaviours.erase(it);
        return b;
    }

    /** Case-insensitive parameter lookup, as ASP's Request.QueryString does. */
    static std::string get(const Request& r, const std::string& name) {
        const std::string n = lower(name);
        for (const auto& [k, v] : r.params)
            if (lower(k) == n)
                return v;
        return {};
    }

    // An unknown UID fails, and the password must match in case. Parameter names may have any
    // case, as get() ignores it.
    bool credentialsOk(const Request& r) const {
        auto it = accounts.find(get(r, "UID"));
        return it != accounts.end() && it->second == get(r, "PWD");
    }

    // Gives 24 random hex digits. The generator changes with each draw, so the caller must hold
    // the mutex.
    std::string newSession() {
        static const char hex[] = "0123456789ABCDEF";
        std::string s;
        for (int i = 0; i < 24; ++i)
            s += hex[rng() % 16];
        return s;
    }

    // Builds the document in UTF-8 and escapes `result` and `message`; `extra` goes in as markup,
    // so its builder must escape the values inside. With GbkHttpCharset the declaration names no
    // encoding, leaving that to the Content-Type header.
    std::string xmlReply(const std::string& result, const std::string& message,
                         const std::string& extra) const {
        std::string decl;
        switch (encoding) {
        case Encoding::Utf8:
            decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
            break;
        case Encoding::Gb2312:
            decl = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n";
            break;
        case Encoding::GbkHttpCharset:
            decl = "<?xml version=\"1.0\"?>\r\n";
            break;
        case Encoding::Utf8NoDeclaration:
            break;
        }
        std::string doc = "<Response><Result>" + xmlEscape(result) + "</Result><Message>" +
                          xmlEscape(message) + "</Message>" + extra + "</Response>\r\n";
        return decl + doc;
    }

    // The conversion to GBK happens here, as the last step, so everything before it can work in
    // UTF-8.
    void sendXml(httplib::Response& res, std::string body) const {
        const bool gbk = encoding == Encoding::Gb2312 || encoding == Encoding::GbkHttpCharset;
        if (gbk)
            body = utf8ToGbk(body);
        res.set_content(body, encoding == Encoding::GbkHttpCharset ? "text/xml; charset=GBK"
                                                                   : "text/xml");
    }

    // The order decides what wins: a delay comes first, then a fault, a redirect, a raw body, and
    // last the normal answer with its result or message replaced. The first four of these leave
    // accounts, sessions and queues untouched.
    void handle(const httplib::Request& req, httplib::Response& res) {
        Request r;
        r.method = req.method;
        // The raw target is parsed here because its escapes stand for GBK bytes.
        const std::string& target = req.target;
        const size_t q = target.find('?');
        // Without a "?" `q` is npos, and the whole target is the path.
        r.path = target.substr(0, q);
        r.rawQuery = q == std::string::npos ? std::string() : target.substr(q + 1);
        r.cookies = req.get_header_value("Cookie");
        for (const auto& [k, v] : req.headers)
            r.headers.emplace_back(k, v);
        r.remotePort = req.remote_port;
        r.params = parseQuery(r.rawQuery);
        r.endpoint = classify(r.path, r.params);

        {
            // Written outside the main lock: a sink that writes to a pipe per line would make
            // every session wait for the others' writes.
            std::lock_guard logLock(logMutex);
            if (logSink)
                logSink(req.method + " " + r.path + (r.rawQuery.empty() ? "" : "?") +
                        maskQuery(r.rawQuery) + " [" + endpointName(r.endpoint) + "]");
        }
        std::unique_lock lock(mutex);
        // Counted even when recording is off, so that waitForRequests() still works. The waiters
        // are woken before any delay, so a test can act while the answer is pending.
        ++requestTotal;
        if (recording)
            requests.push_back(r);
        changed.notify_all();

        // A copy, so clearing or replacing behaviours during the delay does not alter this answer.
        std::optional<Behaviour> b = takeBehaviour(r.endpoint);
        if (b && b->delay.count() > 0) {
            // The wait releases the mutex, so other requests are answered meanwhile; the state
            // read below is that after the delay.
            stopRequested.wait_for(lock, b->delay, [this] { return stopping; });
        }
        if (b && b->fault != Fault::None) {
            switch (b->fault) {
            case Fault::Http500:
                res.status = 500;
                sendXml(res, xmlReply("-500", "服务器内部错误", ""));
                return;
            case Fault::MalformedXml:
                // Breaks off inside Message, so the document is never closed.
                res.set_content("<?xml version=\"1.0\"?><Response><Result>1</Result><Message>",
                                "text/xml");
                return;
            case Fault::NotXml:
                res.set_content("Service temporarily unavailable", "text/plain");
                return;
            case Fault::MissingChildren:
                // Leaves out Message but is well-formed. It carries a declaration in all
                // encodings, and sendXml() still converts the text to match.
                sendXml(res, "<?xml version=\"1.0\" encoding=\"" +
                                 std::string(encoding == Encoding::Utf8 ||
                                                     encoding == Encoding::Utf8NoDeclaration
                                                 ? "utf-8"
                                                 : "gb2312") +
                                 "\"?><Response><Result>" + b->result.value_or("0") +
                                 "</Result></Response>");
                return;
            case Fault::DropConnection:
                // Announces 64 bytes, then the provider fails before writing one, so the client
                // loses the connection while it waits for the body.
                res.set_content_provider(64, "text/xml",
                                         [](size_t, size_t, httplib::DataSink&) { return false; });
                return;
            case Fault::None:
                break;
            }
        }
        if (b && b->redirect) {
            res.set_redirect(*b->redirect);
            return;
        }
        if (b && b->body) {
            // Sent as given, without conversion to the chosen encoding.
            res.set_content(*b->body, "text/xml");
            return;
        }

        std::string result, message, extra;
        switch (r.endpoint) {
        case Endpoint::Logon:
            // Only correct credentials can meet the limit; wrong ones get -2 even when it is
            // reached. With a limit of 2 and two sessions open for this UID, a third logon gets
            // -3.
            if (credentialsOk(r) && maxSessions > 0 &&
                static_cast<std::size_t>(
                    std::count_if(sessions.begin(), sessions.end(), [&](const auto& kv) {
                        return kv.second == get(r, "UID");
                    })) >= maxSessions) {
                result = "-3";
                message = "登录会话数已满！";
            } else if (credentialsOk(r)) {
                const std::string session = newSession();
                // The entry remains until a logout names this cookie; there is no expiry.
                sessions[session] = get(r, "UID");
                res.set_header("Set-Cookie",
                               std::string(sessionCookieName()) + "=" + session + "; path=/");
                result = "0";
                message = "登录成功！";
            } else {
                result = "-2";
                message = "帐号或密码错误！";
            }
            break;
        case Endpoint::Submit:
            // Each submit is checked by its own UID and PWD; the session cookie plays no part.
            if (!credentialsOk(r)) {
                result = "-2";
                message = "帐号或密码错误！";
            } else if (get(r, "DesAddr").empty()) {
                result = "0";
                message = "目标号码错误！";
            } else {
                Submitted s;
                // The id is also the reply's result: from the initial 1001, two accepted submits
                // are answered 1001 and 1002.
                s.svrId = nextId++;
                s.uid = get(r, "UID");
                s.msgId = get(r, "MsgID");
                s.desAddr = get(r, "DesAddr");
                s.replyAddr = get(r, "ReplyAddr");
                s.content = get(r, "Content");
                // Counted apart from `submitted`, so the account page stays right while recording
                // is off.
                ++sentBy[s.uid];
                if (recording)
                    submitted.push_back(s);
                result = std::to_string(s.svrId);
                message = "提交成功！";
            }
            break;
        case Endpoint::MOPoll:
            if (!credentialsOk(r)) {
                result = "-2";
                message = "帐号或密码错误！";
            } else if (moQueue.empty()) {
                result = "0";
                message = "没有新短消息！";
            } else {
                // One poll takes the whole queue and reports its size; after three messages the
                // next poll gets 0 unless more were queued.
                result = std::to_string(moQueue.size());
                message = "有" + result + "条新短消息！";
                extra = "<MOMsgs>";
                for (const MOMessage& m : moQueue)
                    extra += "<MOMsg><ReceiveAddr>" + xmlEscape(m.receiveAddr) +
                             "</ReceiveAddr><SourceAddr>" + xmlEscape(m.sourceAddr) +
                             "</SourceAddr><Content>" + xmlEscape(m.content) +
                             "</Content><ReceiveTime>" + xmlEscape(m.receiveTime) +
                             "</ReceiveTime><SvrID>" + xmlEscape(m.svrId) + "</SvrID></MOMsg>";
                extra += "</MOMsgs>";
                moQueue.clear();
            }
            break;
        case Endpoint::Logout: {
            // The cookie alone identifies the session here. A second logout with the same cookie
            // finds nothing to erase and gets -1.
            const std::string session = cookieValue(r.cookies, sessionCookieName());
            if (!session.empty() && sessions.erase(session) > 0) {
                result = "0";
                message = "已退出！";
            } else {
                result = "-1";
                message = "未登录！";
            }
            break;
        }
        case Endpoint::AccountPage: {
            // This page is HTML in UTF-8 whatever encoding is set. It returns before the overrides
            // below, so a steered result or message does not reach it.
            auto it = accounts.find(get(r, "uid"));
            std::string html =
                "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>账户信息</title>"
                "</head><body>";
            if (it != accounts.end() && it->second == get(r, "PWD")) {
                const auto count = sentBy.find(it->first);
                const size_t sent = count == sentBy.end() ? 0 : count->second;
                html += "<h1>账户信息</h1><table><tr><td>帐号</td><td>" + xmlEscape(it->first) +
                        "</td></tr><tr><td>已发短信</td><td>" + std::to_string(sent) +
                        "</td></tr><tr><td>待收上行</td><td>" + std::to_string(moQueue.size()) +
                        "</td></tr></table>";
            } else {
                html += "<h1>帐号或密码错误！</h1>";
            }
            html += "</body></html>";
            res.set_content(html, "text/html; charset=utf-8");
            return;
        }
        case Endpoint::Unknown:
            res.status = 404;
            res.set_content("Not Found", "text/plain");
            return;
        }
        // The overrides change the reply, not what was done: a submit steered to report failure
        // has still used an id and been counted, and a poll has still emptied the queue.
        if (b && b->result)
            result = *b->result;
        if (b && b->message)
            message = *b->message;
        sendXml(res, xmlReply(result, message, extra));
    }
};

GatewaySimulator::GatewaySimulator() : d(std::make_unique<Impl>()) {
    configure(d->server);
}

// Applied to the plain server at construction and to an https one in useTls(), so both behave
// alike.
void GatewaySimulator::configure(httplib::Server& server) {
    server.set_tcp_nodelay(true);
    // cpp-httplib's default sets SO_REUSEPORT, so a second simulator on a taken port would share
    // it with the first instead of failing; SO_REUSEADDR alone still allows a quick restart.
    server.set_socket_options([this](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        // Kept for start(), which raises the backlog on this descriptor.
        d->listenSocket = sock;
    });
    // An idle kept-alive connection is given up after one second, which frees its worker.
    server.set_keep_alive_timeout(1);
    // As a real web server does: a client that reuses its connection keeps it (cpp-httplib's
    // own default closes it after five requests, so every fifth submit paid a new connection).
    server.set_keep_alive_max_count(KeepAliveMaxRequests);
    // A kept-alive connection holds a worker for its life: one for each, for a client with
    // hundreds of sessions, each on its own connection.
    server.new_task_queue = [] { return new ConnectionWorkers(MaxWorkers); };
    server.Get(
        ".*", [this](const httplib::Request& req, httplib::Response& res) { d->handle(req, res); });
}

bool GatewaySimulator::useTls(const std::string& certFile, const std::string& keyFile) {
    if (d->running)
        return false;
    auto tls = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
    // The old server stays in use when the certificate or key cannot be loaded, since the new one
    // is adopted only after this test.
    if (!tls->is_valid())
        return false;
    configure(*tls);
    d->tlsServer = std::move(tls);
    return true;
}

bool GatewaySimulator::isTls() const {
    return d->tlsServer != nullptr;
}

GatewaySimulator::~GatewaySimulator() {
    stop();
}

// Port 0 lets the system choose, and port() tells the result. On a running simulator it returns
// true without binding again, even for another port.
bool GatewaySimulator::start(int port, const std::string& bindAddress) {
    if (d->running)
        return true;
    {
        std::lock_guard lock(d->mutex);
        // Left set by an earlier stop(), it would cut every delay short after a restart.
        d->stopping = false;
    }
    httplib::Server& server = d->active();
    int bound = port == 0 ? server.bind_to_any_port(bindAddress)
                          : (server.bind_to_port(bindAddress, port) ? port : -1);
    if (bound <= 0)
        return false;
    // Listening again on a listening socket only sets its backlog.
    if (d->listenSocket >= 0)
        ::listen(d->listenSocket, ListenBacklog);
    d->port = bound;
    d->running = true;
    // The thread uses the server by reference. That holds because useTls() refuses to replace it
    // while `running` is set, and stop() joins before clearing it.
    d->thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it (bounded).
    for (int i = 0; i < 5000 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void GatewaySimulator::stop() {
    if (!d->running)
        return;
    {
        std::lock_guard lock(d->mutex);
        // Set under the mutex, so a handler cannot test it and then miss the wake-up. Delayed
        // answers must end before the join, or stopping would last as long as the longest delay.
        d->stopping = true;
    }
    d->changed.notify_all();
    d->stopRequested.notify_all();
    d->active().stop();
    if (d->thread.joinable())
        d->thread.join();
    d->running = false;
}

bool GatewaySimulator::isRunning() const {
    return d->running;
}
int GatewaySimulator::port() const {
    return d->port;
}
std::string GatewaySimulator::host() const {
    return (d->tlsServer ? "https://127.0.0.1:" : "127.0.0.1:") + std::to_string(d->port);
}

void GatewaySimulator::addAccount(const std::string& uid, const std::string& pwd) {
    std::lock_guard lock(d->mutex);
    // Adding a known UID again replaces its password.
    d->accounts[uid] = pwd;
}

void GatewaySimulator::setMaxSessions(std::size_t n) {
    std::lock_guard lock(d->mutex);
    // Checked at logon only; sessions already open beyond a lower limit remain.
    d->maxSessions = n;
}

void GatewaySimulator::removeAccount(const std::string& uid) {
    std::lock_guard lock(d->mutex);
    // Open sessions of the account stay listed, but its credentials are refused from now on.
    d->accounts.erase(uid);
}

void GatewaySimulator::queueMO(const MOMessage& message) {
    std::lock_guard lock(d->mutex);
    d->moQueue.push_back(message);
}

std::size_t GatewaySimulator::queuedMOCount() const {
    std::lock_guard lock(d->mutex);
    return d->moQueue.size();
}

void GatewaySimulator::clearMO() {
    std::lock_guard lock(d->mutex);
    d->moQueue.clear();
}

void GatewaySimulator::setNextMessageId(std::int32_t id) {
    std::lock_guard lock(d->mutex);
    d->nextId = id;
}

std::vector<GatewaySimulator::Submitted> GatewaySimulator::submitted() const {
    std::lock_guard lock(d->mutex);
    return d->submitted;
}

void GatewaySimulator::setBehaviour(Endpoint endpoint, const Behaviour& behaviour) {
    std::lock_guard lock(d->mutex);
    // Replaces the endpoint's standing behaviour; queued ones are kept and still go first.
    d->behaviours[endpoint] = behaviour;
}

void GatewaySimulator::queueBehaviour(Endpoint endpoint, const Behaviour& behaviour) {
    std::lock_guard lock(d->mutex);
    d->queuedBehaviours[endpoint].push_back(behaviour);
}

void GatewaySimulator::clearBehaviour(Endpoint endpoint) {
    std::lock_guard lock(d->mutex);
    d->behaviours.erase(endpoint);
    d->queuedBehaviours.erase(endpoint);
}

void GatewaySimulator::clearBehaviours() {
    std::lock_guard lock(d->mutex);
    d->behaviours.clear();
    d->queuedBehaviours.clear();
}

void GatewaySimulator::setEncoding(Encoding encoding) {
    std::lock_guard lock(d->mutex);
    d->encoding = encoding;
}

std::vector<GatewaySimulator::Request> GatewaySimulator::requests() const {
    std::lock_guard lock(d->mutex);
    return d->requests;
}

std::size_t GatewaySimulator::requestCount() const {
    std::lock_guard lock(d->mutex);
    return d->requestTotal;
}

void GatewaySimulator::clearRequests() {
    std::lock_guard lock(d->mutex);
    // The submitted messages and the per-account counts are kept. waitForRequests() counts from
    // zero again after this.
    d->requests.clear();
    d->requestTotal = 0;
}

void GatewaySimulator::setRecording(bool on) {
    std::lock_guard lock(d->mutex);
    d->recording = on;
}

bool GatewaySimulator::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(d->mutex);
    // Counts requests since the last clearRequests(), so it returns true at once when enough have
    // already come, and false when the time runs out first.
    return d->changed.wait_for(lock, timeout, [&] { return d->requestTotal >= count; });
}

std::vector<std::string> GatewaySimulator::activeSessions() const {
    std::lock_guard lock(d->mutex);
    std::vector<std::string> out;
    for (const auto& [cookie, uid] : d->sessions)
        out.push_back(cookie);
    return out;
}

const char* GatewaySimulator::sessionCookieName() {
    return "ASPSESSIONIDOCMSIM";
}

void GatewaySimulator::setLogSink(std::function<void(const std::string&)> sink) {
    // handle() calls the sink under this same lock, so a sink must not call setLogSink(): the
    // mutex is not recursive.
    std::lock_guard lock(d->logMutex);
    d->logSink = std::move(sink);
}
