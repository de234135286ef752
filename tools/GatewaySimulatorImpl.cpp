#include "tools/GatewaySimulatorImpl.h"

#include "tools/SimulatorText.h"

#include <algorithm>

using simtext::cookieValue;
using simtext::lower;
using simtext::xmlEscape;

namespace {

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

} // namespace

void GatewaySimulator::Impl::handle(const httplib::Request& req, httplib::Response& res) {
    const Request r = readRequest(req);
    logRequest(r);
    std::unique_lock lock(mutex);
    ++requestTotal;
    if (recording)
        requests.push_back(r);
    changed.notify_all();

    std::optional<Behaviour> b = takeBehaviour(r.endpoint);
    if (b && b->delay.count() > 0) {
        stopRequested.wait_for(lock, b->delay, [this] { return stopping; });
    }
    if (b && answerSteered(*b, res))
        return;
    answerEndpoint(r, b, res);
}

GatewaySimulator::Request GatewaySimulator::Impl::readRequest(const httplib::Request& req) {
    Request r;
    r.method = req.method;
    const std::string& target = req.target;
    const size_t q = target.find('?');
    r.path = target.substr(0, q);
    r.rawQuery = q == std::string::npos ? std::string() : target.substr(q + 1);
    r.cookies = req.get_header_value("Cookie");
    for (const auto& [k, v] : req.headers)
        r.headers.emplace_back(k, v);
    r.remotePort = req.remote_port;
    r.params = simtext::parseQuery(r.rawQuery);
    r.endpoint = classify(r.path, r.params);
    return r;
}

void GatewaySimulator::Impl::logRequest(const Request& r) {
    // Written outside the main lock: a sink that writes to a pipe per line would make every
    // session wait for the others' writes.
    std::lock_guard logLock(logMutex);
    if (logSink)
        logSink(r.method + " " + r.path + (r.rawQuery.empty() ? "" : "?") +
                simtext::maskQuery(r.rawQuery) + " [" + endpointName(r.endpoint) + "]");
}

bool GatewaySimulator::Impl::answerSteered(const Behaviour& b, httplib::Response& res) const {
    if (b.fault != Fault::None) {
        answerFault(b, res);
        return true;
    }
    if (b.redirect) {
        res.set_redirect(*b.redirect);
        return true;
    }
    if (b.body) {
        res.set_content(*b.body, "text/xml");
        return true;
    }
    return false;
}

void GatewaySimulator::Impl::answerFault(const Behaviour& b, httplib::Response& res) const {
    switch (b.fault) {
    case Fault::Http500:
        res.status = 500;
        sendXml(res, xmlReply({"-500", "服务器内部错误", ""}));
        return;
    case Fault::MalformedXml:
        res.set_content("<?xml version=\"1.0\"?><Response><Result>1</Result><Message>", "text/xml");
        return;
    case Fault::NotXml:
        res.set_content("Service temporarily unavailable", "text/plain");
        return;
    case Fault::MissingChildren: {
        const bool utf8 = encoding == Encoding::Utf8 || encoding == Encoding::Utf8NoDeclaration;
        sendXml(res, "<?xml version=\"1.0\" encoding=\"" + std::string(utf8 ? "utf-8" : "gb2312") +
                         "\"?><Response><Result>" + b.result.value_or("0") +
                         "</Result></Response>");
        return;
    }
    case Fault::HtmlPage:
        res.set_content("<html><head><title>503 Service Temporarily Unavailable</title></head>"
                        "<body><center><h1>503 Service Temporarily Unavailable</h1></center>"
                        "<hr/><center>nginx</center></body></html>\r\n",
                        "text/html");
        return;
    case Fault::DropConnection:
        res.set_content_provider(64, "text/xml",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    case Fault::None:
        return;
    }
}

void GatewaySimulator::Impl::answerEndpoint(const Request& r, const std::optional<Behaviour>& b,
                                            httplib::Response& res) {
    Reply reply;
    switch (r.endpoint) {
    case Endpoint::Logon:
        reply = logOn(r, res);
        break;
    case Endpoint::Submit:
        reply = submit(r);
        break;
    case Endpoint::MOPoll:
        reply = pollMO(r);
        break;
    case Endpoint::Logout:
        reply = logOff(r);
        break;
    case Endpoint::AccountPage:
        answerAccountPage(r, res);
        return;
    case Endpoint::Unknown:
        res.status = 404;
        res.set_content("Not Found", "text/plain");
        return;
    }
    if (b && b->result)
        reply.result = *b->result;
    if (b && b->message)
        reply.message = *b->message;
    sendXml(res, xmlReply(reply));
}

GatewaySimulator::Impl::Reply GatewaySimulator::Impl::logOn(const Request& r,
                                                            httplib::Response& res) {
    if (!credentialsOk(r))
        return {"-2", "帐号或密码错误！", ""};
    const std::string uid = get(r, "UID");
    if (maxSessions > 0 && sessionsOf(uid) >= maxSessions)
        return {"-3", "登录会话数已满！", ""};
    const std::string session = newSession();
    sessions[session] = uid;
    res.set_header("Set-Cookie", std::string(sessionCookieName()) + "=" + session + "; path=/");
    return {"0", "登录成功！", ""};
}

GatewaySimulator::Impl::Reply GatewaySimulator::Impl::submit(const Request& r) {
    if (!credentialsOk(r))
        return {"-2", "帐号或密码错误！", ""};
    if (get(r, "DesAddr").empty())
        return {"0", "目标号码错误！", ""};
    Submitted s;
    s.svrId = nextId++;
    s.uid = get(r, "UID");
    s.msgId = get(r, "MsgID");
    s.desAddr = get(r, "DesAddr");
    s.replyAddr = get(r, "ReplyAddr");
    s.content = get(r, "Content");
    ++sentBy[s.uid];
    if (recording)
        submitted.push_back(s);
    return {std::to_string(s.svrId), "提交成功！", ""};
}

GatewaySimulator::Impl::Reply GatewaySimulator::Impl::pollMO(const Request& r) {
    if (!credentialsOk(r))
        return {"-2", "帐号或密码错误！", ""};
    if (moQueue.empty())
        return {"0", "没有新短消息！", ""};
    Reply reply;
    reply.result = std::to_string(moQueue.size());
    reply.message = "有" + reply.result + "条新短消息！";
    reply.extra = "<MOMsgs>";
    for (const MOMessage& m : moQueue)
        reply.extra += "<MOMsg><ReceiveAddr>" + xmlEscape(m.receiveAddr) +
                       "</ReceiveAddr><SourceAddr>" + xmlEscape(m.sourceAddr) +
                       "</SourceAddr><Content>" + xmlEscape(m.content) + "</Content><ReceiveTime>" +
                       xmlEscape(m.receiveTime) + "</ReceiveTime><SvrID>" + xmlEscape(m.svrId) +
                       "</SvrID></MOMsg>";
    reply.extra += "</MOMsgs>";
    moQueue.clear();
    return reply;
}

GatewaySimulator::Impl::Reply GatewaySimulator::Impl::logOff(const Request& r) {
    const std::string session = cookieValue(r.cookies, sessionCookieName());
    if (!session.empty() && sessions.erase(session) > 0)
        return {"0", "已退出！", ""};
    return {"-1", "未登录！", ""};
}

void GatewaySimulator::Impl::answerAccountPage(const Request& r, httplib::Response& res) const {
    auto it = accounts.find(get(r, "uid"));
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>账户信息</title>"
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
}

GatewaySimulator::Endpoint
GatewaySimulator::Impl::classify(const std::string& path,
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

std::optional<GatewaySimulator::Behaviour> GatewaySimulator::Impl::takeBehaviour(Endpoint e) {
    if (auto q = queuedBehaviours.find(e); q != queuedBehaviours.end() && !q->second.empty()) {
        Behaviour b = q->second.front();
        q->second.pop_front();
        return b;
    }
    auto it = behaviours.find(e);
    if (it == behaviours.end())
        return std::nullopt;
    Behaviour b = it->second;
    if (it->second.remaining > 0 && --it->second.remaining == 0)
        behaviours.erase(it);
    return b;
}

std::string GatewaySimulator::Impl::get(const Request& r, const std::string& name) {
    const std::string n = lower(name);
    for (const auto& [k, v] : r.params)
        if (lower(k) == n)
            return v;
    return {};
}

bool GatewaySimulator::Impl::credentialsOk(const Request& r) const {
    auto it = accounts.find(get(r, "UID"));
    return it != accounts.end() && it->second == get(r, "PWD");
}

std::size_t GatewaySimulator::Impl::sessionsOf(const std::string& uid) const {
    return static_cast<std::size_t>(std::count_if(
        sessions.begin(), sessions.end(), [&](const auto& kv) { return kv.second == uid; }));
}

std::string GatewaySimulator::Impl::newSession() {
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 24; ++i)
        s += hex[rng() % 16];
    return s;
}

std::string GatewaySimulator::Impl::xmlReply(const Reply& reply) const {
    std::string decl;
    switch (encoding) {
    case Encoding::Utf8:
    case Encoding::GbkLabelledUtf8:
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
    std::string doc = "<Response><Result>" + xmlEscape(reply.result) + "</Result><Message>" +
                      xmlEscape(reply.message) + "</Message>" + reply.extra + "</Response>\r\n";
    return decl + doc;
}

void GatewaySimulator::Impl::sendXml(httplib::Response& res, std::string body) const {
    const bool gbk = encoding == Encoding::Gb2312 || encoding == Encoding::GbkHttpCharset ||
                     encoding == Encoding::GbkLabelledUtf8;
    if (gbk)
        body = simtext::utf8ToGbk(body);
    res.set_content(body,
                    encoding == Encoding::GbkHttpCharset ? "text/xml; charset=GBK" : "text/xml");
}
