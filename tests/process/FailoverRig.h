#pragma once

#include "ClusterCommand.h"
#include "Fates.h"
#include "StationProcess.h"
#include "store/DbError.h"
#include "store/Recordset.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using Steady = std::chrono::steady_clock;

inline double secondsBetween(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

/** The connection strings of a cluster's nodes, used in turn: a failed one gives way to the next.
 */
class NodeConnection {
public:
    explicit NodeConnection(QStringList strings) : m_strings(std::move(strings)) {
        m_conn.setStatementTimeoutMs(10000);
    }
    /** Runs `use` on an open connection; false (and the next string next time) on a failure. */
    bool use(const std::function<void(Connection&)>& use) {
        try {
            if (!m_conn.isOpen())
                m_conn.Open(m_strings[m_at]);
            use(m_conn);
            return true;
        } catch (const DbError&) {
            m_conn.Close();
            m_at = (m_at + 1) % m_strings.size();
            return false;
        }
    }
    void close() { m_conn.Close(); }

private:
    QStringList m_strings;
    qsizetype m_at = 0;
    Connection m_conn{QDir::tempPath()};
};

/**
 * The application: a batch of rows every 200 ms through a connection of its own, `rows` in
 * `seconds`, and on at that pace until stopped; after a failure it connects again, as an
 * application on the same string would.
 */
class RowFeed {
public:
    RowFeed(QStringList strings, int rows, int seconds)
        : m_db(std::move(strings)), m_rows(rows),
          m_perBatch(std::max(1, rows / std::max(1, seconds * 5))) {}
    void tick() {
        const auto now = Steady::now();
        if (m_stopped || now < m_next)
            return;
        m_next = now + std::chrono::milliseconds(200);
        QString sql = QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES ");
        for (int i = 0; i < m_perBatch; ++i)
            sql += (i ? QStringLiteral(",") : QString()) +
                   QStringLiteral("('138%1','f%1')").arg(m_numbered + i, 8, 10, QChar(u'0'));
        m_numbered += m_perBatch;
        if (m_db.use([&](Connection& c) { c.Execute(sql); })) {
            m_inserted += m_perBatch;
            ++m_batches;
            m_lastSuccess = Steady::now();
        } else {
            ++m_refused;
        }
    }
    bool reached() const { return m_inserted >= m_rows; }
    void stop() {
        m_stopped = true;
        m_db.close();
    }
    int inserted() const { return m_inserted; }
    int batches() const { return m_batches; }
    int refusedBatches() const { return m_refused; }
    Steady::time_point lastSuccess() const { return m_lastSuccess; }

private:
    NodeConnection m_db;
    int m_rows, m_perBatch;
    int m_numbered = 0, m_inserted = 0, m_batches = 0, m_refused = 0;
    bool m_stopped = false;
    Steady::time_point m_next{}, m_lastSuccess{};
};

/** The rows marked sent and those still open (pending or claimed), read every 250 ms. */
class SentWatch {
public:
    explicit SentWatch(QStringList strings) : m_db(std::move(strings)) {}
    void tick() {
        const auto now = Steady::now();
        if (now < m_next)
            return;
        m_next = now + std::chrono::milliseconds(250);
        Sample s{now, 0, 0};
        if (m_db.use([&](Connection& c) {
                s.sent = count(c, QStringLiteral("CurrStatu=1"));
                s.open = count(c, QStringLiteral("CurrStatu<1"));
            }))
            m_samples.push_back(s);
    }
    int sent() const { return m_samples.empty() ? 0 : m_samples.back().sent; }
    int open() const { return m_samples.empty() ? -1 : m_samples.back().open; }
    /** When the last figures were read. */
    Steady::time_point readAt() const {
        return m_samples.empty() ? Steady::time_point{} : m_samples.back().at;
    }
    /** Seconds from `at` to the first result written after it ("-" when `at` is unset). */
    std::string resumedAfter(Steady::time_point at) const {
        if (at == Steady::time_point{})
            return "-";
        int before = -1;
        for (const Sample& s : m_samples) {
            if (s.at <= at) {
                before = s.sent;
            } else if (before >= 0 && s.sent > before) {
                char text[32];
                std::snprintf(text, sizeof text, "%.1f", secondsBetween(at, s.at));
                return text;
            }
        }
        return "never";
    }
    /** The longest time rows were open and no result was written. */
    double longestPauseSeconds() const {
        double longest = 0;
        for (std::size_t i = 1, since = 0; i < m_samples.size(); ++i) {
            if (m_samples[i].sent > m_samples[i - 1].sent || m_samples[i - 1].open == 0) {
                if (m_samples[i].sent > m_samples[i - 1].sent)
                    longest =
                        std::max(longest, secondsBetween(m_samples[since].at, m_samples[i].at));
                since = i;
            }
        }
        return longest;
    }

private:
    struct Sample {
        Steady::time_point at;
        int sent, open;
    };
    static int count(Connection& c, const QString& where) {
        Recordset rs;
        rs.Open(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE ") + where, c);
        return rs.Field0().toInt();
    }
    NodeConnection m_db;
    std::vector<Sample> m_samples;
    Steady::time_point m_next{};
};

struct Settled {
    bool faultsRan = false; ///< the faults and the inserts were through within their bound
    bool done = false;
    int openAtMark = -1; ///< rows pending or claimed 20 s after the last insert
    double seconds = 0;
};

/** Stations as processes on a cluster, the test's loop over them, and what they said. */
class FailoverRig {
public:
    void addStation(const QString& connectString, const std::string& gatewayHost, int sessions) {
        m_pids.push_back(
            ::addStation(m_stations, connectString, gatewayHost, sessions).proc.processId());
    }
    StationProcess& station(std::size_t i) { return *m_stations[i]; }
    bool waitLoggedOn(int ms) { return ::waitLoggedOn(m_stations, ms); }
    /** Pumps the stations until `done` holds; false after `ms`. */
    bool run(const std::function<bool()>& done, int ms) {
        return waitForStations(m_stations, done, ms);
    }
    /**
     * The run itself: the faults, one step after another (a step is called each turn until it
     * has done its part and says so), the application's inserts and the watch's figures, until
     * every step is done and the application has inserted its rows (at most 240 s); then the
     * application stops and the rows settle.
     */
    Settled drive(TestDatabase& db, RowFeed& feed, SentWatch& watch,
                  const std::vector<std::function<bool()>>& steps) {
        std::size_t next = 0;
        const bool ran = run(
            [&] {
                if (next < steps.size() && steps[next]())
                    ++next;
                feed.tick();
                watch.tick();
                return next == steps.size() && feed.reached();
            },
            240000);
        feed.stop();
        Settled s = settle(db, watch);
        s.faultsRan = ran;
        return s;
    }
    /** After the last insert: until no row is open (at most 150 s); the open rows at 20 s. */
    Settled settle(TestDatabase& db, SentWatch& watch) {
        const auto from = Steady::now();
        Settled s;
        s.done = run(
            [&] {
                watch.tick();
                if (s.openAtMark < 0 && Steady::now() > from + std::chrono::seconds(20))
                    s.openAtMark = watch.open();
                return watch.readAt() > from && watch.open() == 0;
            },
            150000);
        s.seconds = secondsBetween(from, Steady::now());
        if (s.openAtMark < 0)
            s.openAtMark = 0;
        // The test's own connection may have been cut by a failover: the string finds the
        // node that takes writes now.
        for (int i = 0; i < 50; ++i) {
            try {
                db.connection().Close();
                db.connection().Open(db.connectionString());
                break;
            } catch (const DbError&) {
                run([] { return false; }, 200);
            }
        }
        for (auto& st : m_stations)
            st->pump();
        return s;
    }
    void mark(const QString& what) {
        m_timeline += QStringLiteral("%1 s %2\n")
                          .arg(secondsBetween(m_t0, Steady::now()), 0, 'f', 1)
                          .arg(what);
        std::printf("[failover]   %6.1f s %s\n", secondsBetween(m_t0, Steady::now()),
                    qPrintable(what));
        std::fflush(stdout);
    }
    void mark(const char* what) { mark(QString::fromUtf8(what)); }
    /** Stations that are no longer the process the test started. */
    int restarted() const {
        int n = 0;
        for (std::size_t i = 0; i < m_stations.size(); ++i)
            n += !m_stations[i]->running() || m_stations[i]->proc.processId() != m_pids[i];
        return n;
    }
    std::string shares() const {
        std::string out;
        for (auto& s : m_stations)
            out += (out.empty() ? "" : " ") + std::to_string(s->submittedLines());
        return out;
    }
    /** Per station: failure lines / disconnection lines / deadlocks named in them. */
    std::string failureLines() const {
        std::string out;
        for (auto& s : m_stations)
            out += (out.empty() ? "" : " ") +
                   std::to_string(s->out.count(QStringLiteral("数据库操作失败！"))) + "/" +
                   std::to_string(s->out.count(QStringLiteral("断开与数据库的连接！"))) + "/" +
                   std::to_string(s->out.count(QStringLiteral("Deadlock")));
        return out;
    }
    std::string outputs() const {
        std::string out;
        for (auto& s : m_stations)
            out += s->out.right(3000).toStdString() + s->err.right(2000).toStdString() + "\n----\n";
        return out;
    }
    void dump(const QString& dir, const QString& name) {
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        for (std::size_t i = 0; i < m_stations.size(); ++i) {
            m_stations[i]->pump();
            QFile f(QStringLiteral("%1/%2-station%3.log").arg(dir, name).arg(i + 1));
            if (f.open(QIODevice::WriteOnly))
                f.write((m_stations[i]->out + m_stations[i]->err).toUtf8());
        }
        QFile t(QStringLiteral("%1/%2-timeline.log").arg(dir, name));
        if (t.open(QIODevice::WriteOnly))
            t.write(m_timeline.toUtf8());
    }

private:
    std::vector<std::unique_ptr<StationProcess>> m_stations;
    std::vector<qint64> m_pids;
    Steady::time_point m_t0 = Steady::now();
    QString m_timeline;
};
