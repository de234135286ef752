// tables-bench: what large tables cost the station, for scripts/bench tables. The dispatcher's
// own code on a real store (SQLite, and PostgreSQL where SMSCLIENT_TEST_PG names one) against
// the gateway simulator on loopback; only the timers are fired by hand, so a pass runs as fast
// as the code lets it. Never part of the tests. Scale with BENCH_TABLES_FINISHED (1,000,000),
// BENCH_TABLES_PENDING (20,000), BENCH_TABLES_DRAIN (1,000,000), BENCH_TABLES_DAILY
// (1,000,000) and BENCH_TABLES_MO (100,000).
#include "tests/support/DispatcherRig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// An unset variable and one set to the empty string both give the fallback, so a size can be
// cleared in the environment without unsetting it.
long envLong(const char* name, long fallback) {
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? fallback : v.toLong();
}

// Flushes after each line because stdout is fully buffered when piped to a file, and a mode can
// run for minutes before its next result.
void printLine(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Fixed notation with no decimals keeps large rates out of exponent form: 1234.6 prints as 1235.
QString rate(double v) {
    return QString::number(v, 'f', 0);
}

/** Inserts `n` rows in one statement: status, creation time as SQL text. */
void insertRows(DispatcherRig& rig, long n, int status, const QString& createTime) {
    // Needed for the recursive form below, whose first SELECT yields a row before any bound is
    // tested: without this return, n = 0 would still insert one row.
    if (n <= 0)
        return;
    // createTime is spliced in unquoted, so it must already be a complete SQL expression. Both
    // branches select this same list once per generated number.
    const QString values =
        QStringLiteral("'13800138000','您的验证码是 123456，请在5分钟内使用。',") + createTime +
        u',' + QString::number(status);
    if (rig.db.kind() == SchemaKind::PostgreSQL) {
        rig.exec(
            QStringLiteral("INSERT INTO MTSMS (DesAddr,Content,CreateTime,CurrStatu) SELECT ") +
            values + QStringLiteral(" FROM generate_series(1,%1)").arg(n));
        // Refreshes the planner's statistics after the bulk load, so that later queries are not
        // planned from those of the table before it.
        rig.exec(QStringLiteral("ANALYZE MTSMS"));
    } else {
        // k counts from 1 and adds a row while i is below n, so n = 3 gives 1, 2, 3. arg() is
        // applied before the values are appended and so never touches their text.
        rig.exec(QStringLiteral("INSERT INTO MTSMS (DesAddr,Content,CreateTime,CurrStatu) WITH "
                                "RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE "
                                "i<%1) SELECT ")
                     .arg(n) +
                 values + QStringLiteral(" FROM k"));
    }
}

// Taken from the rig's clock, not the system's, so the rows carry the day the station itself
// believes it is.
QString today(DispatcherRig& rig) {
    return DispatcherRig::sqlTime(rig.clock.now());
}
QString yesterday(DispatcherRig& rig) {
    return DispatcherRig::sqlTime(rig.clock.now().addDays(-1));
}

// The settings have to be written before startUp(). Rows may be inserted before or after this
// call, and the callers do both.
void startStation(DispatcherRig& rig, int connections) {
    rig.configureDatabase();
    rig.configureGateway();
    rig.setConfig(QStringLiteral("Gateway"), QStringLiteral("Connections"),
                  QString::number(connections));
    rig.startUp();
    // An enabled send timer is taken as the sign that the start succeeded. Without it the loops
    // that wait for pending rows to run out might never end, so the program stops here.
    if (!rig.d->tmrSend().isEnabled()) {
        std::fprintf(stderr, "tables-bench: the station did not start\n");
        std::exit(1);
    }
    // The log of a million rows is not kept.
    rig.host.onYield = [&rig] {
        // Both lists are emptied together once the first passes 10,000 lines, which bounds memory.
        // A caller that sets its own onYield replaces this hook and has to trim for itself.
        if (rig.host.lines.size() > 10000) {
            rig.host.lines.clear();
            rig.host.stampedLines.clear();
        }
    };
}

/** Sends every pending row; returns rows per second. */
double sendAll(DispatcherRig& rig, long rows) {
    // The clock covers the count query before each tick as well as the tick, so the rate includes
    // that query's cost on a large table. The floor of 1 ms avoids a division by zero on tiny
    // runs.
    QElapsedTimer t;
    t.start();
    while (rig.count(QStringLiteral("CurrStatu=0")) > 0)
        rig.sendTick();
    return static_cast<double>(rows) * 1000.0 /
           static_cast<double>(std::max<qint64>(1, t.elapsed()));
}

// Builds a new rig for each measurement. Finished rows go in before the station starts and pending
// ones after it, and only sendAll() is timed. Returns -1 when the database is unusable, which
// benchFinished() tests for.
double sendRate(const TestBackend& backend, int connections, long finished, long pending) {
    DispatcherRig rig(backend);
    if (!rig.db.usable())
        return -1;
    insertRows(rig, finished, 1, today(rig));
    startStation(rig, connections);
    insertRows(rig, pending, 0, today(rig));
    return sendAll(rig, pending);
}

void benchFinished() {
    const long finished = envLong("BENCH_TABLES_FINISHED", 1000000);
    const long pending = envLong("BENCH_TABLES_PENDING", 20000);
    for (const TestBackend& b : allTestBackends()) {
        if (b.name == "MariaDB" || !b.available)
            continue;
        for (int k : {1, 8}) {
            const double none = sendRate(b, k, 0, pending);
            const double many = sendRate(b, k, finished, pending);
            if (none < 0 || many < 0)
                continue;
            // The two-string arg() fills %4 and %5 in one call. The ratio is loaded over empty:
            // 900 msg/s beside finished rows against 1000 without prints 0.90x.
            printLine(QStringLiteral("tables finished %1 Connections=%2: %3 pending rows sent at "
                                     "%4 msg/s beside 0 finished rows, %5 msg/s beside %6 (%7x; "
                                     "goal at least 0.9x)")
                          .arg(QString::fromStdString(b.name))
                          .arg(k)
                          .arg(pending)
                          .arg(rate(none), rate(many))
                          .arg(finished)
                          .arg(many / none, 0, 'f', 2));
        }
    }
}

void benchDrain() {
    const long rows = envLong("BENCH_TABLES_DRAIN", 1000000);
    DispatcherRig rig(allTestBackends().first());
    insertRows(rig, rows, 0, today(rig));
    startStation(rig, 8);
    QElapsedTimer t;
    t.start();
    long sent = 0;
    // marks[q] is the time at which quarter q ended; marks[0] stays 0 as the start, so each
    // quarter is a difference of neighbours.
    qint64 marks[5] = {0, 0, 0, 0, 0};
    // Set after startStation(), which installs its own hook; this one replaces it and so repeats
    // the trimming. Each yield counts as one sent row.
    rig.host.onYield = [&] {
        // With 1,000,000 rows a mark falls at every 250,000th yield. The bound matters when rows
        // is not a multiple of 4: 7 rows make quarters of 1, and the fifth yield would otherwise
        // write marks[5], past the array.
        if (++sent % (rows / 4) == 0 && sent / (rows / 4) <= 4)
            marks[sent / (rows / 4)] = t.elapsed();
        if (rig.host.lines.size() > 10000) {
            rig.host.lines.clear();
            rig.host.stampedLines.clear();
        }
    };
    while (rig.count(QStringLiteral("CurrStatu=0")) > 0)
        rig.sendTick();
    // Takes q from 1 to 4. If the first 250,000 rows end at 100,000 ms, quarter(1) is 250,000 *
    // 1000 / 100,000 = 2,500 msg/s.
    const auto quarter = [&](int q) {
        return static_cast<double>(rows / 4) * 1000.0 /
               static_cast<double>(std::max<qint64>(1, marks[q] - marks[q - 1]));
    };
    printLine(QStringLiteral("tables drain SQLite Connections=8: %1 pending rows, first quarter "
                             "%2 msg/s, last quarter %3 msg/s (%4x; goal at least 0.9x), %5 s "
                             "in all")
                  .arg(rows)
                  .arg(rate(quarter(1)), rate(quarter(4)))
                  .arg(quarter(4) / quarter(1), 0, 'f', 2)
                  .arg(static_cast<double>(t.elapsed()) / 1000.0, 0, 'f', 1));
}

void benchDaily() {
    const long rows = envLong("BENCH_TABLES_DAILY", 1000000);
    // Starting the rig's clock at 10:00 today keeps yesterday() and today() on either side of one
    // midnight, whatever hour the bench is run.
    DispatcherRig rig(allTestBackends().first(), QDateTime(QDate::currentDate(), QTime(10, 0)));
    insertRows(rig, rows, 1, yesterday(rig));
    startStation(rig, 1);
    insertRows(rig, 20000, 0, today(rig));
    // An application inserting on its own connection all along.
    std::atomic<bool> stop{false};
    // Written by the inserting thread alone, so its separate compare and store cannot lose a
    // larger value; atomic because the main thread reads it.
    std::atomic<qint64> worstInsertUs{0};
    std::thread app([&] {
        // The connection is opened inside the thread that uses it, apart from the station's own.
        auto conn = rig.db.openConnection();
        while (!stop) {
            QElapsedTimer t;
            t.start();
            // An exception leaving a thread's function would terminate the program. A failed
            // insert is swallowed, yet the time it took still counts towards the worst.
            try {
                conn->Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES "
                                             "('13900139000','app')"));
            } catch (const std::exception&) {
            }
            const qint64 us = t.nsecsElapsed() / 1000;
            if (us > worstInsertUs)
                worstInsertUs = us;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The station's thread: each tick (the upkeep's, then the daily pass's ranges with a send
    // pass slice between) holds sending for as long as it runs.
    QElapsedTimer all;
    all.start();
    qint64 worstHoldMs = 0;
    // Keeps the longest single call, not a sum: holds of 40, 300 and 90 ms leave 300.
    const auto held = [&](const std::function<void()>& f) {
        QElapsedTimer t;
        t.start();
        f();
        worstHoldMs = std::max(worstHoldMs, t.elapsed());
    };
    held([&] { rig.upkeepTick(); });
    // Matches rows created before midnight of the rig's current day, so yesterday's count falls to
    // zero as they are archived while today's pending rows never match.
    const QString old =
        QStringLiteral("CreateTime<'") + rig.clock.now().date().toString(Qt::ISODate) + u'\'';
    // The ten-minute cap ends the wait even if old rows remain. The count query lies outside
    // held(), so it adds to the total time but not to the longest hold.
    while (rig.count(old) > 0 && all.elapsed() < 600000) {
        held([&] { rig.timers.advance(20); });
        rig.host.onYield = nullptr;
        rig.sendTick(); // rows are pending: the send pass runs between two ranges
    }
    // Read before the thread is stopped, so its last insert and 5 ms sleep are not charged to the
    // archiving.
    const double secs = static_cast<double>(all.elapsed()) / 1000.0;
    stop = true;
    // After the join no more inserts can change worstInsertUs, and the locals the thread captured
    // by reference are still alive.
    app.join();
    printLine(QStringLiteral("tables daily SQLite: %1 rows of yesterday archived in %2 s (goal "
                             "within 120 s); longest hold of the station's thread %3 ms (goal: "
                             "no gap between submits over 1000 ms); an application's longest "
                             "insert %4 ms (goal at most 200 ms)")
                  .arg(rows)
                  .arg(secs, 0, 'f', 1)
                  .arg(worstHoldMs)
                  .arg(static_cast<double>(worstInsertUs) / 1000.0, 0, 'f', 0));
}

void benchIncoming() {
    const long total = envLong("BENCH_TABLES_MO", 100000);
    constexpr int PerPoll = 2000;
    DispatcherRig rig(allTestBackends().first());
    startStation(rig, 1);
    std::vector<qint64> pollMs;
    // Whole polls only: 100,000 messages make 50 polls, while 100,001 would make 51 and queue
    // 102,000.
    for (long done = 0; done < total; done += PerPoll) {
        // Senders cycle through 1,000 numbers, while the text and last field carry the running
        // index and differ for every message. Queueing happens before the timer starts, so only
        // pollIncoming() is measured.
        for (int i = 0; i < PerPoll; ++i)
            rig.sim.queueMO({"10657", "139" + std::to_string(10000000 + (done + i) % 1000),
                             "上行 " + std::to_string(done + i), "2026-05-20 10:00:00",
                             std::to_string(done + i)});
        QElapsedTimer t;
        t.start();
        rig.pollIncoming();
        pollMs.push_back(t.elapsed());
        rig.host.lines.clear();
        rig.host.stampedLines.clear();
    }
    // Covers the polls from `from` up to but not including `to`, dividing their messages by their
    // summed time, so slow polls weigh more than in an average of rates.
    const auto rateOf = [&](std::size_t from, std::size_t to) {
        qint64 ms = 0;
        for (std::size_t i = from; i < to; ++i)
            ms += pollMs[i];
        return static_cast<double>((to - from) * PerPoll) * 1000.0 /
               static_cast<double>(std::max<qint64>(1, ms));
    };
    // 10,000 messages are 5 polls, so 50 polls compare 0 to 4 with 45 to 49. The minimum keeps
    // short runs in range: with 3 polls both windows are the whole run and the ratio is 1.00.
    const std::size_t n = pollMs.size(), tenK = std::min<std::size_t>(n, 10000 / PerPoll);
    const qint64 worst = *std::max_element(pollMs.begin(), pollMs.end());
    printLine(QStringLiteral("tables incoming SQLite: %1 messages, %2 per poll: first 10,000 "
                             "stored at %3 msg/s, last 10,000 at %4 msg/s (%5x; goal at least "
                             "0.8x); slowest reply %6 ms (goal: under the 6 s poll interval); "
                             "%7 stored")
                  .arg(total)
                  .arg(PerPoll)
                  .arg(rate(rateOf(0, tenK)), rate(rateOf(n - tenK, n)))
                  .arg(rateOf(n - tenK, n) / rateOf(0, tenK), 0, 'f', 2)
                  .arg(worst)
                  .arg(rig.count({}, QStringLiteral("MOSMS"))));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Drops the program name; what remains are the modes, run in the order given, and a repeated
    // mode runs again.
    QStringList modes = app.arguments().mid(1);
    if (modes.isEmpty())
        modes = {QStringLiteral("finished"), QStringLiteral("drain"), QStringLiteral("daily"),
                 QStringLiteral("incoming")};
    for (const QString& m : modes) {
        if (m == QLatin1String("finished"))
            benchFinished();
        else if (m == QLatin1String("drain"))
            benchDrain();
        else if (m == QLatin1String("daily"))
            benchDaily();
        else if (m == QLatin1String("incoming"))
            benchIncoming();
        else {
            // Names are checked as they are reached, so modes listed before an unknown one have
            // already run and printed.
            std::fprintf(stderr, "tables-bench: unknown mode %s\n", qPrintable(m));
            return 2;
        }
    }
    return 0;
}
