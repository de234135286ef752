#include "InsertListener.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace {

/** A connection or the answer to LISTEN that takes longer is treated as a loss. */
constexpr int AnswerMs = 15000;
constexpr int FirstRetryMs = 1000;

enum class Wait { Ready, Stop, Timeout };

} // namespace

struct InsertListener::Run {
    Parameters parameters;
    std::string channel;
    Events events;
    int stopFd;
    /** Set once the stop has come: every step gives up at once. */
    bool stopping = false;

    void loop();
    /** An open connection, or null with the reason. */
    PGconn* connect(QString& reason);
    bool listen(PGconn* conn, QString& reason);
    /** Hands on the notices until the connection is lost (with the reason) or the stop comes. */
    void watch(PGconn* conn, QString& reason);
    /** Waits until `fd` is ready for `what`, the stop comes or `ms` pass (-1: no bound; a
     * negative `fd`: only the stop or the time). */
    Wait wait(int fd, short what, int ms);
    QString failure(PGconn* conn) const;
};

std::optional<InsertListener::Parameters>
InsertListener::parametersFor(const QList<ConnectionStringItem>& items) {
    const auto value = [&](const QStringList& keys) { return ConnectionString::find(items, keys); };
    const std::optional<QString> host =
        value({QStringLiteral("Server"), QStringLiteral("Servername")});
    if (!host || host->trimmed().isEmpty())
        return std::nullopt;
    Parameters p{{"host", host->trimmed().toStdString()},
                 // A listener on a server that is gone for good notices within half a minute.
                 {"keepalives", "1"},
                 {"keepalives_idle", "10"},
                 {"keepalives_interval", "5"},
                 {"keepalives_count", "3"},
                 {"application_name", "smsclient insert listener"}};
    const struct {
        const char* keyword;
        QStringList keys;
    } optional[] = {
        {"port", {QStringLiteral("Port")}},
        {"dbname", {QStringLiteral("Database")}},
        {"user", {QStringLiteral("UID"), QStringLiteral("Username"), QStringLiteral("User")}},
        {"password", {QStringLiteral("PWD"), QStringLiteral("Password")}},
        {"sslmode", {QStringLiteral("SSLmode")}},
    };
    for (const auto& o : optional)
        if (const std::optional<QString> v = value(o.keys); v && !v->isEmpty())
            p[o.keyword] = v->toStdString();
    // psqlODBC hands pqopt's settings to libpq after its own: a failover pair's
    // target_session_attrs, a port list too long for Port.
    if (const std::optional<QString> opt = value({QStringLiteral("pqopt")}); opt) {
        char* error = nullptr;
        if (PQconninfoOption* parsed = PQconninfoParse(opt->toUtf8().constData(), &error)) {
            for (const PQconninfoOption* o = parsed; o->keyword; ++o)
                if (o->val)
                    p[o->keyword] = o->val;
            PQconninfoFree(parsed);
        }
        // Unreadable, it fails the station's own connection too.
        PQfreemem(error);
    }
    return p;
}

InsertListener::InsertListener(Parameters parameters, std::string channel, Events events)
    : m_stopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    m_run.reset(new Run{std::move(parameters), std::move(channel), std::move(events), m_stopFd});
    m_thread = std::thread([run = m_run.get()] { run->loop(); });
}

InsertListener::~InsertListener() {
    const uint64_t one = 1;
    if (write(m_stopFd, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
        // Only a closed descriptor fails here; the thread would not end: leave it to the exit.
        m_thread.detach();
        return;
    }
    m_thread.join();
    close(m_stopFd);
}

void InsertListener::Run::loop() {
    int pauseMs = FirstRetryMs;
    for (;;) {
        QString reason;
        PGconn* conn = connect(reason);
        if (conn && listen(conn, reason)) {
            events.listening();
            pauseMs = FirstRetryMs;
            watch(conn, reason);
        }
        PQfinish(conn);
        if (stopping)
            return;
        events.lost(reason);
        if (wait(-1, 0, pauseMs) == Wait::Stop)
            return;
        pauseMs = std::min(2 * pauseMs, MaxRetryMs);
    }
}

PGconn* InsertListener::Run::connect(QString& reason) {
    std::vector<const char*> keys, values;
    for (const auto& [k, v] : parameters) {
        keys.push_back(k.c_str());
        values.push_back(v.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 0);
    if (!conn) {
        reason = QStringLiteral("libpq could not start a connection");
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerMs);
    for (PostgresPollingStatusType st = PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED
                                                                         : PGRES_POLLING_WRITING;
         ;) {
        if (st == PGRES_POLLING_OK)
            return conn;
        if (st == PGRES_POLLING_FAILED) {
            reason = failure(conn);
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const Wait w = wait(PQsocket(conn), st == PGRES_POLLING_READING ? POLLIN : POLLOUT,
                            static_cast<int>(std::max<long long>(0, left.count())));
        if (w == Wait::Stop)
            break;
        if (w == Wait::Timeout) {
            reason = QStringLiteral("no answer from the server within %1 s").arg(AnswerMs / 1000);
            break;
        }
        st = PQconnectPoll(conn);
    }
    PQfinish(conn);
    return nullptr;
}

bool InsertListener::Run::listen(PGconn* conn, QString& reason) {
    // The channel is ours, a plain name: no quoting needed.
    const std::string sql = "LISTEN " + channel;
    if (!PQsendQuery(conn, sql.c_str())) {
        reason = failure(conn);
        return false;
    }
    while (PQisBusy(conn)) {
        const Wait w = wait(PQsocket(conn), POLLIN, AnswerMs);
        if (w == Wait::Stop)
            return false;
        if (w == Wait::Timeout || !PQconsumeInput(conn)) {
            reason = w == Wait::Timeout ? QStringLiteral("LISTEN had no answer") : failure(conn);
            return false;
        }
    }
    bool ok = true;
    while (PGresult* r = PQgetResult(conn)) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            reason = QStringLiteral("LISTEN was refused: ") +
                     QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
            ok = false;
        }
        PQclear(r);
    }
    return ok;
}

void InsertListener::Run::watch(PGconn* conn, QString& reason) {
    for (;;) {
        if (wait(PQsocket(conn), POLLIN, -1) == Wait::Stop)
            return;
        if (!PQconsumeInput(conn)) {
            reason = failure(conn);
            return;
        }
        bool any = false;
        while (PGnotify* n = PQnotifies(conn)) {
            any = true;
            PQfreemem(n);
        }
        if (any)
            events.notified();
    }
}

Wait InsertListener::Run::wait(int fd, short what, int ms) {
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, what, 0}};
    for (;;) {
        const int n = poll(fds, fd < 0 ? 1 : 2, ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return Wait::Timeout;
        // A failed poll or a socket in error: libpq's next call says what happened.
        if (n > 0 && (fds[0].revents & POLLIN)) {
            stopping = true;
            return Wait::Stop;
        }
        return Wait::Ready;
    }
}

QString InsertListener::Run::failure(PGconn* conn) const {
    QString text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    if (const auto p = parameters.find("password"); p != parameters.end() && p->second.size() >= 4)
        text.replace(QString::fromStdString(p->second), QStringLiteral("***"));
    return text.isEmpty() ? QStringLiteral("the connection failed; libpq gave no reason") : text;
}
