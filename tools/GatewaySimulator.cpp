#include "tools/GatewaySimulator.h"

#include "tools/ConnectionWorkers.h"
#include "tools/GatewaySimulatorImpl.h"
#include "tools/SimulatorText.h"

#include <algorithm>

namespace {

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
    const std::string n = simtext::lower(name);
    for (const auto& [k, v] : headers)
        if (simtext::lower(k) == n)
            return v;
    return {};
}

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

void GatewaySimulator::setNextMessageId(std::int64_t id) {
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
