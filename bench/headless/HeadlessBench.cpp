// headless-bench: drives the real programs for scripts/bench. It starts gateway-sim, fills an
// SQLite store, runs `smsclient --headless` until every row has been submitted and reads the
// timings from the two programs' own output lines as they arrive. Never part of the tests.
#include "store/Connection.h"
#include "store/coConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

// Each mode in main puts together a Simulator, a Station and a Child running the real program,
// waits in waitUntil and prints one or more result lines. The simulator comes first, because its
// address goes into the station's settings file. One QElapsedTimer started in main stamps the
// output of both programs, so a time from one can be subtracted from a time of the other. Output
// is read while the event loop turns, so long waits go through waitUntil. A failure ends in die,
// which stops the registered children before it exits.
const QString SubmitLine = QStringLiteral("提交短信到短信网关");

QString g_bin; // folder of smsclient, gateway-sim and bare-submit-loop

// Children still running, so that a failed run leaves no simulator or station behind.
std::vector<QProcess*> g_children;

// std::exit does not unwind the stack, so the destructors of Child objects held in local variables
// would not run; the registered processes are killed here instead. Killing them all before waiting
// for the first lets them end side by side.
[[noreturn]] void die(const QString& why) {
    std::fprintf(stderr, "headless-bench: %s\n", qPrintable(why));
    for (QProcess* p : g_children)
        p->kill();
    for (QProcess* p : g_children)
        p->waitForFinished(5000);
    std::exit(1);
}

/** Runs the event loop until `done` holds; dies after `ms`. */
void waitUntil(const std::function<bool()>& done, int ms, const QString& what) {
    // The condition is tested before the time limit, so one that already holds returns at once,
    // even with a limit that has just passed.
    QElapsedTimer t;
    t.start();
    // Sleeps in the event loop between output lines; the tick bounds each wait, so a condition
    // that only time makes true is seen within a few milliseconds.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(2);
    while (!done()) {
        if (t.elapsed() > ms)
            die(QStringLiteral("timed out waiting for ") + what);
        // WaitForMoreEvents blocks until something happens. Without the tick, a child that prints
        // nothing would keep the loop here and the time limit above would not be looked at again.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

/** A child process whose output is read line by line, each line stamped on arrival. */
class Child {
public:
    // Called from read() with the line stripped of its newline, or not at all while empty.
    // Whatever the function captures by reference must live until it is replaced or the process
    // has stopped.
    std::function<void(const QByteArray&, qint64 ns)> onLine;

    // The clock is kept by reference and must outlive the child. The process is registered by
    // address, which stays valid because a QProcess member makes the class impossible to copy or
    // move.
    explicit Child(const QElapsedTimer& clock) : m_clock(clock) {
        QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, [this] { read(); });
        // Standard error stays out of m_buffer, so a warning cannot land in the middle of a line
        // that the benchmarks parse.
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        g_children.push_back(&m_proc);
    }
    // The process is stopped while it is still registered and its entry is then erased, before
    // m_proc itself goes, so that g_children holds no dangling pointer for die to follow.
    ~Child() {
        stop();
        g_children.erase(std::find(g_children.begin(), g_children.end(), &m_proc));
    }

    void start(const QString& program, const QStringList& args) {
        m_proc.start(g_bin + u'/' + program, args);
        if (!m_proc.waitForStarted(10000))
            die(QStringLiteral("cannot start ") + program);
    }
    // Asks with terminate, which is SIGTERM on Unix, and allows 30 seconds for an orderly end
    // before it kills. Callers that stop a child themselves meet the early return when the
    // destructor calls this again.
    void stop() {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(30000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    /** Peak resident size so far, in kB (VmHWM). */
    long peakRssKb() const {
        // The entry under /proc exists only while the process does, so this has to be read before
        // stop(); afterwards the open fails and the result is -1.
        QFile f(QStringLiteral("/proc/%1/status").arg(m_proc.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        // For "VmHWM:   25600 kB", dropping the six characters of the label and trimming leaves
        // "25600 kB", and the part before the blank gives 25600.
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
        return -1;
    }
    /** User and system CPU seconds so far (/proc/PID/stat), -1 when unreadable. */
    double cpuSeconds() const {
        QFile f(QStringLiteral("/proc/%1/stat").arg(m_proc.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        // The fields after the command's closing parenthesis; utime and stime are the 12th and
        // 13th of them.
        const QByteArray stat = f.readAll();
        // The command name may itself hold blanks or parentheses, so the search is for the last
        // ')'. Adding 2 steps over it and the blank behind it, which makes fields[0] the process
        // state, fields[11] utime and fields[12] stime.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return -1;
        // Both values count clock ticks. At 100 ticks a second, 250 user and 50 system ticks give
        // 3.0 seconds, and differences below 0.01 s do not show.
        return static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) /
               static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    QByteArray standardError() { return m_proc.readAllStandardError(); }

private:
    // Output arrives in chunks that need not end at a line break. Complete lines are handed on and
    // the rest waits for the next chunk: "ab\ncd\nef" delivers "ab" and "cd" and keeps "ef". A
    // last line without a newline is therefore not delivered.
    void read() {
        m_buffer += m_proc.readAllStandardOutput();
        // Taken once per chunk and before the callbacks run, so lines that arrive together share
        // one stamp and the time spent handling them does not shift it.
        const qint64 now = m_clock.nsecsElapsed();
        qsizetype start = 0;
        for (qsizetype nl = m_buffer.indexOf('\n'); nl >= 0; nl = m_buffer.indexOf('\n', start)) {
            if (onLine)
                onLine(m_buffer.mid(start, nl - start), now);
            start = nl + 1;
        }
        // Removing the handled part once, after the loop, saves moving the remaining bytes for
        // every line.
        m_buffer.remove(0, start);
    }
    const QElapsedTimer& m_clock;
    QProcess m_proc;
    QByteArray m_buffer;
};

/** gateway-sim with the bench account; records when each submit arrived, by MsgID. */
class Simulator {
public:
    // The constructor returns once the simulator has printed its address, or dies after 10
    // seconds, so host() is filled by the time a caller can use it.
    explicit Simulator(const QElapsedTimer& clock, int submitDelayMs) : m_child(clock) {
        m_child.onLine = [this](const QByteArray& line, qint64 ns) {
            // The callback has two phases. Until the address is known, lines are searched for
            // nothing else; from then on the submit lines are collected.
            if (m_host.isEmpty()) {
                static const QRegularExpression re(QStringLiteral("listening on ([0-9.]+:[0-9]+)"));
                const auto m = re.match(QString::fromUtf8(line));
                if (m.hasMatch())
                    m_host = m.captured(1);
                return;
            }
            if (!line.endsWith("[submit]"))
                return;
            // In "...&MsgID=42&DesAddr=..." the seven characters of "&MsgID=" are skipped and the
            // text up to the next '&' is the number, here 42. A line without the parameter is left
            // out.
            const qsizetype at = line.indexOf("&MsgID=");
            if (at < 0)
                return;
            const qsizetype end = line.indexOf('&', at + 7);
            receipts.emplace_back(line.mid(at + 7, end - at - 7).toLong(), ns);
        };
        QStringList args{QStringLiteral("--account"), QStringLiteral("bench:bench")};
        if (submitDelayMs > 0)
            args << QStringLiteral("--submit-delay-ms") << QString::number(submitDelayMs);
        m_child.start(QStringLiteral("gateway-sim"), args);
        waitUntil([this] { return !m_host.isEmpty(); }, 10000, QStringLiteral("gateway-sim"));
    }
    QString host() const { return m_host; }
    // Filled while the event loop runs, in the order the lines are read. A MsgID submitted twice
    // has two entries, which benchStations relies on to find double submits.
    std::vector<std::pair<long, qint64>> receipts; ///< (MsgID, arrival ns)

private:
    Child m_child;
    QString m_host;
};

// This string is also the mark by which onServer() tells the stores apart: any other connect
// string is given the PostgreSQL form of the statements.
const QString SqliteStore = QStringLiteral("Driver=SQLite3;Database=bench.db");

/** One station: a settings file in a folder of its own, and an SQLite store there (or the
 *  server `connectString` names, its tables made afresh when `freshTables`). */
class Station {
public:
    Station(const QString& simHost, const std::map<QString, QString>& gatewayExtra,
            const QString& connectString = SqliteStore, bool freshTables = true)
        : m_connectString(connectString) {
        // The order below matters: the folder must exist before the settings are written, and the
        // settings must be complete before smsclient is run with --create-tables, since it finds
        // the store through them.
        if (!m_dir.isValid())
            die(QStringLiteral("no temporary folder"));
        m_paths = ProgramPaths::fromConfigFile(m_dir.path() + QStringLiteral("/smsclient.ini"));
        coConfig c(m_paths);
        // Takes the section before the key, as they stand in the file, whereas setLocalConfig
        // wants the key first. Keep the swap in mind when adding a call.
        const auto set = [&](const char* section, const char* key, const QString& value) {
            if (!c.setLocalConfig(QString::fromLatin1(key), QString::fromLatin1(section), value))
                die(QStringLiteral("cannot write the settings"));
        };
        set("Database", "DBType", QStringLiteral("Other"));
        set("Database", "ConnectString", connectString);
        set("Gateway", "Host", simHost);
        set("Gateway", "UID", QStringLiteral("bench"));
        set("Gateway", "PWD", QStringLiteral("bench"));
        // These are written after the fixed settings. The bytes made by toLatin1() live until the
        // end of the whole call, so the pointer passed on stays valid while set uses it.
        for (const auto& [key, value] : gatewayExtra)
            set("Gateway", key.toLatin1().constData(), value);
        // The connection is only created here; open() connects it on first use, so a station whose
        // table is never touched by the bench opens none.
        m_conn = std::make_unique<Connection>(m_paths.programFolder);
        if (!freshTables)
            return;
        // An SQLite store lies in a folder made for this station and has nothing to drop. A server
        // keeps its tables between runs, and old rows would be drained and counted with the new
        // ones.
        if (onServer()) {
            // A run before this one left its rows behind.
            m_conn->Open(connectString);
            m_conn->Execute(QStringLiteral("DROP TABLE IF EXISTS MTSMS, MTSMS_HIS, MOSMS"));
            // Closed again before the other process makes the tables; the next queue, fill or
            // count opens it anew.
            m_conn->Close();
        }
        // The program under test makes its own tables, so the benchmark holds no copy of the
        // schema. The wait blocks without the event loop, and a timeout or an exit code other than
        // 0 ends the run.
        QProcess create;
        create.start(
            g_bin + QStringLiteral("/smsclient"),
            {QStringLiteral("--config"), m_paths.iniFile, QStringLiteral("--create-tables")});
        if (!create.waitForFinished(60000) || create.exitCode() != 0)
            die(QStringLiteral("--create-tables failed: ") +
                QString::fromLocal8Bit(create.readAllStandardError()));
    }
    // Gives the rows the MsgIDs from `from` to from + count - 1, which must not be in the table
    // yet. Row 1234 gets the number 13810000234, since 1234 % 1000 is added to 10000000 behind
    // "138".
    void queue(long from, long count) {
        open();
        // One transaction for all rows means one commit instead of one per row, and a station
        // already running sees either none of them or all.
        m_conn->BeginTrans();
        for (long i = from; i < from + count; ++i)
            m_conn->Execute(
                QStringLiteral("INSERT INTO MTSMS (MsgID,DesAddr,Content) VALUES (?,?,?)"),
                {qlonglong(i), QStringLiteral("138%1").arg(10000000 + i % 1000),
                 QStringLiteral("您的验证码是 123456，请在5分钟内使用。")});
        m_conn->CommitTrans();
    }
    /** `count` rows of today with status `status`, in one statement. */
    void fill(long count, int status) {
        // Needed for more than speed: the recursive SELECT below starts from an unconditional row,
        // so a count of 0 would still insert one. benchTablesMemory does pass 0 for its first
        // measurement.
        if (count <= 0)
            return;
        open();
        const QString values =
            QStringLiteral("'13800138000','您的验证码是 123456，请在5分钟内使用。',") +
            QString::number(status);
        // Both branches select the same constants once per number of a series from 1 to count.
        // PostgreSQL has generate_series for it; for SQLite a recursive query counts, so with
        // count 3 it yields 1, 2 and 3 and stops as i<3 fails. MsgID is left to the database.
        if (onServer()) {
            m_conn->Execute(
                QStringLiteral("INSERT INTO MTSMS (DesAddr,Content,CurrStatu) SELECT ") + values +
                QStringLiteral(" FROM generate_series(1,%1)").arg(count));
            // Refreshes the planner's statistics after the bulk insert, so the station's queries
            // are not planned from figures for an empty table.
            m_conn->Execute(QStringLiteral("ANALYZE MTSMS"));
        } else {
            m_conn->Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr,Content,CurrStatu) WITH "
                                           "RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM "
                                           "k WHERE i<%1) SELECT ")
                                .arg(count) +
                            values + QStringLiteral(" FROM k"));
        }
    }
    // The condition goes into the statement as it stands, so it must be finished SQL such as
    // CurrStatu=1. The result is -1 if the query yields no row.
    long count(const QString& where) {
        open();
        QSqlQuery q = m_conn->run(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE ") + where, {});
        return q.next() ? q.value(0).toLongLong() : -1;
    }
    QString iniFile() const { return m_paths.iniFile; }
    // Changes one setting after construction. LoggedOn calls it before it starts the program, so
    // that the value is in the file when the program reads it.
    void set(const QString& section, const QString& key, const QString& value) {
        if (!coConfig(m_paths).setLocalConfig(key, section, value))
            die(QStringLiteral("cannot write the settings"));
    }

private:
    bool onServer() const { return m_connectString != SqliteStore; }
    void open() {
        if (!m_conn->isOpen())
            m_conn->Open(m_connectString);
    }
    // Declared first and therefore destroyed last: m_conn goes before the folder that holds its
    // database file is removed.
    QTemporaryDir m_dir;
    ProgramPaths m_paths;
    QString m_connectString;
    std::unique_ptr<Connection> m_conn;
};

// The rate and the CPU figure cover the stretch from the first submit line to the last, which
// leaves out start-up and log-on. The peak size covers the process from its start.
struct Drain {
    double msgPerSec = 0;
    double seconds = 0;
    long peakRssKb = 0;
    /** The station's CPU seconds per message from its first submit line to its last. */
    double cpuPerMsg = 0;
};

/** Runs smsclient --headless (or `daemon`, e.g. smsclientd) on `station` until `rows` submit
 *  lines have come. */
Drain drain(const QElapsedTimer& clock, Station& station, long rows, const QString& daemon = {}) {
    Child app(clock);
    long lines = 0;
    qint64 first = 0, last = 0;
    double cpuAtFirst = 0;
    app.onLine = [&](const QByteArray& line, qint64 ns) {
        if (!QString::fromUtf8(line).contains(SubmitLine))
            return;
        // The first line opens the measured stretch and its CPU reading is taken at the same
        // moment, so the time and the CPU seconds cover the same rows.
        if (lines++ == 0) {
            first = ns;
            cpuAtFirst = app.cpuSeconds();
        }
        last = ns;
    };
    if (daemon.isEmpty())
        app.start(QStringLiteral("smsclient"),
                  {QStringLiteral("--headless"), QStringLiteral("--config"), station.iniFile()});
    else
        app.start(daemon, {QStringLiteral("--config"), station.iniFile()});
    // Waits for a number of submit lines, not for particular rows, so `rows` must not exceed what
    // is queued or the run ends after an hour. Simulator output is read in the same loop
    // meanwhile.
    waitUntil([&] { return lines >= rows; }, 3600 * 1000, QStringLiteral("the rows to drain"));
    Drain d;
    // Memory and CPU are read from /proc and so have to come before stop().
    d.peakRssKb = app.peakRssKb();
    // The first line is the starting point, which leaves rows - 1 messages in the stretch. The
    // lower bound of 1 keeps the divisor from becoming 0 when one row is drained.
    d.cpuPerMsg = (app.cpuSeconds() - cpuAtFirst) / static_cast<double>(std::max(1L, rows - 1));
    app.stop();
    d.seconds = (last - first) / 1e9;
    // 20001 lines over 2 seconds are 20000 steps and give 10000 msg/s. A single row has no stretch
    // to measure and gives 0.
    d.msgPerSec = d.seconds > 0 ? (rows - 1) / d.seconds : 0;
    return d;
}

Drain drain(const QElapsedTimer& clock, const QString& simHost, long rows,
            const std::map<QString, QString>& extra = {}, const QString& daemon = {}) {
    // A new station for each call, with its rows queued before the program starts, so that the
    // drain begins with the full backlog and rows of an earlier run cannot mix in.
    Station station(simHost, extra);
    station.queue(1, rows);
    return drain(clock, station, rows, daemon);
}

/** The bare loop's req/s: one session, or `sessions` on one multi handle. */
double bareLoop(const QString& simHost, long count, int sessions = 1) {
    QProcess p;
    p.start(g_bin + QStringLiteral("/bare-submit-loop"),
            {QStringLiteral("--host"), simHost, QStringLiteral("--uid"), QStringLiteral("bench"),
             QStringLiteral("--pwd"), QStringLiteral("bench"), QStringLiteral("--count"),
             QString::number(count), QStringLiteral("--sessions"), QString::number(sessions)});
    // The event loop keeps reading the simulator's output meanwhile, so its pipe never fills.
    waitUntil([&] { return p.state() == QProcess::NotRunning; }, 3600 * 1000,
              QStringLiteral("bare-submit-loop"));
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        die(QStringLiteral("bare-submit-loop failed: ") +
            QString::fromLocal8Bit(p.readAllStandardError()));
    // From "bare: 20000 requests in 1.250 s, 16000 req/s" this takes the number directly before
    // the unit, 16000. Output without such a number gives 0.
    static const QRegularExpression re(QStringLiteral("([0-9.]+) req/s"));
    return re.match(QString::fromUtf8(p.readAllStandardOutput())).captured(1).toDouble();
}

QString mb(long kb) {
    return QString::number(kb / 1024.0, 'f', 1);
}

// Flushed at once because standard output is buffered in blocks when it goes to a pipe, and a
// script reading it would otherwise get the lines late.
void printLine(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The drain with one connection, the bare loop and the drain with eight share one simulator and
// row count. Both ratios are taken against the bare loop with a single session, so the second can
// exceed 1.
void benchSend(const QElapsedTimer& clock, long rows) {
    Simulator sim(clock, 0);
    const Drain one = drain(clock, sim.host(), rows);
    const double bare = bareLoop(sim.host(), rows);
    printLine(QStringLiteral("send: %1 msg/s, bare loop: %2 req/s, ratio %3, peak RSS %4 MB")
                  .arg(one.msgPerSec, 0, 'f', 0)
                  .arg(bare, 0, 'f', 0)
                  .arg(one.msgPerSec / bare, 0, 'f', 2)
                  .arg(mb(one.peakRssKb)));
    const Drain eight =
        drain(clock, sim.host(), rows, {{QStringLiteral("Connections"), QStringLiteral("8")}});
    printLine(QStringLiteral("send: K=8 %1 msg/s, %2 times the bare loop, peak RSS %3 MB")
                  .arg(eight.msgPerSec, 0, 'f', 0)
                  .arg(eight.msgPerSec / bare, 0, 'f', 2)
                  .arg(mb(eight.peakRssKb)));
}

void benchWan(const QElapsedTimer& clock, long rowsPerConnection) {
    // With one submit in flight per session, 20 ms allows a session at most 50 submits a second.
    // The row count grows with the connections so that the runs last about equally long: 400 rows
    // each take at least 8 seconds.
    constexpr int DelayMs = 20;
    Simulator sim(clock, DelayMs);
    std::map<int, double> rate;
    for (int k : {1, 8, 32})
        rate[k] = drain(clock, sim.host(), rowsPerConnection * k,
                        {{QStringLiteral("Connections"), QString::number(k)}})
                      .msgPerSec;
    printLine(QStringLiteral("wan: K=1 %1 msg/s, K=8 %2 msg/s, speed-up %3")
                  .arg(rate[1], 0, 'f', 0)
                  .arg(rate[8], 0, 'f', 0)
                  .arg(rate[8] / rate[1], 0, 'f', 1));
    printLine(QStringLiteral("wan: K=32 %1 msg/s, speed-up %2")
                  .arg(rate[32], 0, 'f', 0)
                  .arg(rate[32] / rate[1], 0, 'f', 1));
    // Hundreds of sessions, each beside the bare loop with as many in flight: a ratio near 1
    // means little when the bare loop itself falls short of what the delay allows.
    // The service's own program where the build has it, as a server runs it: its peak RSS.
    const QString daemon = QFile::exists(g_bin + QStringLiteral("/smsclientd"))
                               ? QStringLiteral("smsclientd")
                               : QString();
    for (int k : {100, 256}) {
        const long rows = rowsPerConnection * k;
        const Drain d = drain(clock, sim.host(), rows,
                              {{QStringLiteral("Connections"), QString::number(k)}}, daemon);
        // The comparison uses as many sessions and requests as the drain before it, against the
        // same simulator, so the ratio shows the cost of the station and not of the delay.
        const double bare = bareLoop(sim.host(), rows, k);
        // %1 stands twice in the text and one arg(k) fills both places. The last call takes two
        // strings together, which fills %5 and %6 in one step.
        printLine(QStringLiteral("wan: K=%1 %2 msg/s, bare K=%1 %3 req/s, ratio %4, peak RSS %5 MB "
                                 "(%6)")
                      .arg(k)
                      .arg(d.msgPerSec, 0, 'f', 0)
                      .arg(bare, 0, 'f', 0)
                      .arg(d.msgPerSec / bare, 0, 'f', 2)
                      .arg(mb(d.peakRssKb),
                           daemon.isEmpty() ? QStringLiteral("smsclient --headless") : daemon));
        // The rate the delay alone would permit: 100 sessions at 20 ms make 5000 req/s and 256
        // make 12800. The note is printed when the bare loop stays under 90 percent of that, which
        // is 4500 and 11520.
        const double wire = k * 1000.0 / DelayMs;
        if (bare < 0.9 * wire)
            printLine(QStringLiteral("wan: at K=%1 the simulator (or this machine) is the limit: "
                                     "the bare loop reached %2 of the %3 req/s the delay allows")
                          .arg(k)
                          .arg(bare, 0, 'f', 0)
                          .arg(wire, 0, 'f', 0));
    }
}

void benchMemory(const QElapsedTimer& clock, long rows) {
    Simulator sim(clock, 0);
    // The service's own program first, where the build has it: no window libraries loaded.
    if (QFile::exists(g_bin + QStringLiteral("/smsclientd"))) {
        const Drain d = drain(clock, sim.host(), rows, {}, QStringLiteral("smsclientd"));
        printLine(QStringLiteral("memory: %1 rows, peak RSS %2 MB (smsclientd, drained at %3 "
                                 "msg/s)")
                      .arg(rows)
                      .arg(mb(d.peakRssKb))
                      .arg(d.msgPerSec, 0, 'f', 0));
    }
    const Drain d = drain(clock, sim.host(), rows);
    printLine(QStringLiteral("memory: %1 rows, peak RSS %2 MB (smsclient --headless, drained at "
                             "%3 msg/s)")
                  .arg(rows)
                  .arg(mb(d.peakRssKb))
                  .arg(d.msgPerSec, 0, 'f', 0));
}

// Empty when the variable is unset. The store lists and benchCpu then leave PostgreSQL out, while
// benchServerRatio, benchPair and benchStations have nothing to compare and die.
QString serverStore() {
    return QString::fromUtf8(qgetenv("SMSCLIENT_TEST_PG"));
}

/** The stores a bench line is made for: SQLite, and the PostgreSQL SMSCLIENT_TEST_PG names. */
std::vector<std::pair<QString, QString>> benchStores() {
    std::vector<std::pair<QString, QString>> stores{{QStringLiteral("SQLite"), SqliteStore}};
    if (!serverStore().isEmpty())
        stores.emplace_back(QStringLiteral("PostgreSQL"), serverStore());
    return stores;
}

/** A gateway-sim, a station on `connectString`'s store with the wake-up on insert on or off,
 *  and `program` run on it with `args`, logged on. */
struct LoggedOn {
    LoggedOn(const QElapsedTimer& clock, const QString& connectString, bool wake,
             const QString& program, QStringList args)
        : sim(clock, 0), station(sim.host(), {}, connectString), app(clock) {
        // Written before the program is started below.
        station.set(QStringLiteral("Database"), QStringLiteral("WakeOnInsert"),
                    wake ? QStringLiteral("1") : QStringLiteral("0"));
        // A local variable captured by reference, so the callback has to be taken away before the
        // constructor returns. The child's output is still read afterwards and its lines are
        // dropped, which keeps the pipe from filling.
        bool ready = false;
        app.onLine = [&ready](const QByteArray& line, qint64) {
            if (line.contains("短信网关已登录"))
                ready = true;
        };
        app.start(program, args << QStringLiteral("--config") << station.iniFile());
        waitUntil([&] { return ready; }, 30000, QStringLiteral("the log-on"));
        app.onLine = nullptr;
    }
    // The order of these members counts. The station needs the simulator's address when it is
    // built, and on destruction the program stops first, while its folder and its gateway still
    // exist.
    Simulator sim;
    Station station;
    Child app;
};

/** Rows inserted one at a time at random gaps into `connectString`'s store, with the wake-up on
 *  insert on or off: insert to the gateway's receipt. */
void benchLatency(const QElapsedTimer& clock, int samples, const QString& storeName,
                  const QString& connectString, bool wake) {
    LoggedOn run(clock, connectString, wake, QStringLiteral("smsclient"),
                 {QStringLiteral("--headless")});
    std::map<long, qint64> inserted;
    auto* rng = QRandomGenerator::global();
    // The loop number is also the MsgID, which is how a receipt finds its insert time again. The
    // table is new, so numbers from 1 are free.
    for (int i = 1; i <= samples; ++i) {
        // Random gaps of 0 to 1 s, so inserts land anywhere in the send timer's period.
        const qint64 until = clock.nsecsElapsed() + qint64(rng->bounded(1000)) * 1000000;
        waitUntil([&] { return clock.nsecsElapsed() >= until; }, 5000, QStringLiteral("a gap"));
        run.station.queue(i, 1);
        // Stamped after the commit has returned, so the measured time starts when the row can be
        // seen by the station and leaves out the cost of the insert.
        inserted[i] = clock.nsecsElapsed();
    }
    waitUntil([&] { return run.sim.receipts.size() >= size_t(samples); }, 30000,
              QStringLiteral("the last receipt"));
    run.app.stop();
    std::vector<double> ms;
    // Pairs each receipt with its insert by MsgID. at() throws for an unknown number, so the
    // simulator must have seen none but the rows inserted above.
    for (const auto& [id, at] : run.sim.receipts)
        ms.push_back((at - inserted.at(id)) / 1e6);
    std::sort(ms.begin(), ms.end());
    // Needs sorted values and at least one of them. With 100 samples the median is index 50 and
    // p99 is index 99, the slowest row; the upper bound keeps a p of 1 inside the list.
    const auto pct = [&](double p) { return ms[std::min(ms.size() - 1, size_t(p * ms.size()))]; };
    printLine(QStringLiteral("latency %1 WakeOnInsert=%2: %3 rows, median %4 ms, p99 %5 ms%6")
                  .arg(storeName)
                  .arg(wake ? 1 : 0)
                  .arg(samples)
                  .arg(pct(0.5), 0, 'f', 0)
                  .arg(pct(0.99), 0, 'f', 0)
                  .arg(wake ? QStringLiteral(" (goal: median at most 20 ms, p99 at most 100 ms)")
                            : QString()));
}

void benchLatency(const QElapsedTimer& clock, int samples) {
    for (const auto& [name, connectString] : benchStores())
        for (bool wake : {false, true})
            benchLatency(clock, samples, name, connectString, wake);
}

/** An smsclientd logged on, with nothing to send, for `seconds`: its CPU time in them. */
void benchIdle(const QElapsedTimer& clock, int seconds, const QString& storeName,
               const QString& connectString, bool wake) {
    LoggedOn run(clock, connectString, wake, QStringLiteral("smsclientd"), {});
    // Read after LoggedOn has seen the log-on, so start-up is not charged to the idle time.
    const double before = run.app.cpuSeconds();
    const qint64 until = clock.nsecsElapsed() + qint64(seconds) * 1000000000;
    waitUntil([&] { return clock.nsecsElapsed() >= until; }, (seconds + 5) * 1000,
              QStringLiteral("the idle time"));
    // Taken while the process still runs, since its /proc entry is gone after stop(). A difference
    // of 0.15 s over 30 s is printed as 0.50% of one core.
    const double cpu = run.app.cpuSeconds() - before;
    run.app.stop();
    printLine(QStringLiteral("cpu idle %1 WakeOnInsert=%2: %3 s CPU in %4 s idle, %5% of one "
                             "core%6")
                  .arg(storeName)
                  .arg(wake ? 1 : 0)
                  .arg(cpu, 0, 'f', 2)
                  .arg(seconds)
                  .arg(100.0 * cpu / seconds, 0, 'f', 2)
                  .arg(wake ? QStringLiteral(" (goal: below 1%)") : QString()));
}

/** smsclientd's CPU seconds per message beside its rate, in the send (a gateway answering at
 *  once), wan (20 ms a submit) and server (PostgreSQL) cases; then an idle station's share of
 *  one core with the wake-up on insert off and on. */
void benchCpu(const QElapsedTimer& clock, long sendRows, long wanRowsPerConnection, long serverRows,
              int idleSeconds) {
    const QString daemon = QStringLiteral("smsclientd");
    const auto connections = [](int k) {
        return std::map<QString, QString>{{QStringLiteral("Connections"), QString::number(k)}};
    };
    const auto line = [](const QString& what, const Drain& d) {
        printLine(QStringLiteral("cpu %1: %2 msg/s, %3 ms CPU per message")
                      .arg(what)
                      .arg(d.msgPerSec, 0, 'f', 0)
                      .arg(d.cpuPerMsg * 1000, 0, 'f', 3));
    };
    {
        // Each block ends its simulator before the next case starts one, so that an unused
        // simulator takes no part in the figures.
        Simulator sim(clock, 0);
        for (int k : {1, 8})
            line(QStringLiteral("send K=%1").arg(k),
                 drain(clock, sim.host(), sendRows, connections(k), daemon));
    }
    {
        Simulator sim(clock, 20);
        for (int k : {1, 8, 32})
            line(QStringLiteral("wan K=%1").arg(k),
                 drain(clock, sim.host(), wanRowsPerConnection * k, connections(k), daemon));
    }
    if (!serverStore().isEmpty()) {
        for (int k : {1, 8}) {
            Simulator sim(clock, 0);
            // Building a station on the server drops and remakes the tables, so the run with eight
            // connections does not find the rows of the run with one.
            Station station(sim.host(), connections(k), serverStore());
            station.fill(serverRows, 0);
            line(QStringLiteral("server PostgreSQL K=%1").arg(k),
                 drain(clock, station, serverRows, daemon));
        }
    }
    for (const auto& [name, connectString] : benchStores())
        for (bool wake : {false, true})
            benchIdle(clock, idleSeconds, name, connectString, wake);
}

void benchRate(const QElapsedTimer& clock, long rows, int maxRate) {
    Simulator sim(clock, 0);
    // The returned rate goes unused: what counts here is when the submits reached the gateway, not
    // when the station logged them.
    drain(clock, sim.host(), rows, {{QStringLiteral("MaxRate"), QString::number(maxRate)}});
    // The two programs write to separate pipes, so the station's last submit line may be read
    // before the simulator's matching one. Without this wait the list could be short.
    waitUntil([&] { return sim.receipts.size() >= size_t(rows); }, 30000,
              QStringLiteral("the receipts"));
    std::vector<qint64> at;
    for (const auto& r : sim.receipts)
        at.push_back(r.second);
    std::sort(at.begin(), at.end());
    size_t busiest = 0;
    // Counts the submits in the half-open second that starts at each one. j only moves forward, so
    // the sorted list is passed once. Times 0, 0.4, 1.0 and 1.2 s give 2 from the first, since 1.0
    // lies outside, and 3 from the second.
    for (size_t i = 0, j = 0; i < at.size(); ++i) {
        while (j < at.size() && at[j] < at[i] + 1000000000)
            ++j;
        busiest = std::max(busiest, j - i);
    }
    const double seconds = (at.back() - at.front()) / 1e9;
    printLine(QStringLiteral("rate: MaxRate=%1, %2 rows in %3 s, busiest one-second window %4 "
                             "submits")
                  .arg(maxRate)
                  .arg(rows)
                  .arg(seconds, 0, 'f', 2)
                  .arg(busiest));
}

/** smsclientd's peak resident size while it drains `pending` rows beside 0 and `finished`
 *  finished rows of today, on SQLite and on the PostgreSQL SMSCLIENT_TEST_PG names. */
void benchTablesMemory(const QElapsedTimer& clock, long finished, long pending) {
    for (const auto& [name, connectString] : benchStores()) {
        long kb[2] = {0, 0};
        // The first pass has no finished rows, the second has `finished` of them with status 1.
        // The pending rows, status 0, are the same number both times, so a difference in peak size
        // comes from the finished ones.
        for (int i = 0; i < 2; ++i) {
            Simulator sim(clock, 0);
            Station station(sim.host(), {}, connectString);
            station.fill(i == 0 ? 0 : finished, 1);
            station.fill(pending, 0);
            kb[i] = drain(clock, station, pending, QStringLiteral("smsclientd")).peakRssKb;
        }
        printLine(QStringLiteral("tables memory %1: smsclientd draining %2 pending rows, peak "
                                 "RSS %3 MB beside 0 finished rows, %4 MB beside %5 (%6x; goal: "
                                 "flat, 25-26 MB)")
                      .arg(name)
                      .arg(pending)
                      .arg(mb(kb[0]), mb(kb[1]))
                      .arg(finished)
                      .arg(static_cast<double>(kb[1]) / static_cast<double>(kb[0]), 0, 'f', 2));
    }
}

/** One smsclientd at Connections=`connections` on `store`, its tables made afresh, draining
 *  `rows` against a gateway-sim answering each submit after `delayMs`: its msg/s. */
double drainRate(const QElapsedTimer& clock, const QString& store, int connections, int delayMs,
                 long rows) {
    Simulator sim(clock, delayMs);
    Station station(sim.host(), {{QStringLiteral("Connections"), QString::number(connections)}},
                    store);
    // The backlog is complete before the program starts, and status 0 is what makes the rows
    // pending.
    station.fill(rows, 0);
    return drain(clock, station, rows, QStringLiteral("smsclientd")).msgPerSec;
}

/** One smsclientd at Connections=`connections` draining `rows` on SQLite, then on the
 *  PostgreSQL SMSCLIENT_TEST_PG names. */
void benchServerRatio(const QElapsedTimer& clock, int connections, long rows) {
    if (serverStore().isEmpty())
        die(QStringLiteral("SMSCLIENT_TEST_PG names no PostgreSQL"));
    const double onSqlite = drainRate(clock, SqliteStore, connections, 0, rows);
    const double onServer = drainRate(clock, serverStore(), connections, 0, rows);
    printLine(QStringLiteral("tables server PostgreSQL Connections=%1: smsclientd drained %2 rows "
                             "at %3 msg/s, on SQLite at %4 msg/s (%5x; goal at least 0.6x)")
                  .arg(connections)
                  .arg(rows)
                  .arg(onServer, 0, 'f', 0)
                  .arg(onSqlite, 0, 'f', 0)
                  .arg(onServer / onSqlite, 0, 'f', 2));
}

/** One smsclientd at Connections=`connections` draining `rows` on the PostgreSQL
 *  SMSCLIENT_TEST_PG names and on the pg_auto_failover pair SMSCLIENT_TEST_PG_PAIR names (its
 *  commits wait for the synchronous standby), the gateway answering at once and after 2 ms. */
void benchPair(const QElapsedTimer& clock, int connections, long rows) {
    const QString pair = QString::fromUtf8(qgetenv("SMSCLIENT_TEST_PG_PAIR"));
    if (serverStore().isEmpty() || pair.isEmpty())
        die(QStringLiteral("SMSCLIENT_TEST_PG and SMSCLIENT_TEST_PG_PAIR must name the servers"));
    // With no delay the wait for commits weighs most. At 2 ms a submit, eight connections with one
    // in flight each cannot pass 4000 a second, so the gateway hides part of that cost.
    for (int delayMs : {0, 2}) {
        const double one = drainRate(clock, serverStore(), connections, delayMs, rows);
        const double paired = drainRate(clock, pair, connections, delayMs, rows);
        printLine(QStringLiteral("pair: one server %1 msg/s, the pair %2 msg/s, ratio %3 "
                                 "(Connections=%4, %5 rows, gateway %6; goal at least 0.8)")
                      .arg(one, 0, 'f', 0)
                      .arg(paired, 0, 'f', 0)
                      .arg(paired / one, 0, 'f', 2)
                      .arg(connections)
                      .arg(rows)
                      .arg(delayMs > 0 ? QStringLiteral("answering after %1 ms").arg(delayMs)
                                       : QStringLiteral("answering at once")));
    }
}

/** `stations` smsclientd processes at Connections=`connections` on one PostgreSQL, each with a
 *  gateway-sim of its own answering at once, draining one backlog together. */
void benchStations(const QElapsedTimer& clock, int stations, int connections, long rows) {
    if (serverStore().isEmpty())
        die(QStringLiteral("SMSCLIENT_TEST_PG names no PostgreSQL"));
    // Held by pointer because a Child cannot be moved and its process is registered by address.
    // The vectors are destroyed in reverse order, so the programs end before their stations and
    // simulators.
    std::vector<std::unique_ptr<Simulator>> sims;
    std::vector<std::unique_ptr<Station>> st;
    std::vector<std::unique_ptr<Child>> apps;
    int loggedOn = 0;
    for (int i = 0; i < stations; ++i) {
        sims.push_back(std::make_unique<Simulator>(clock, 0));
        // Only the first station makes the tables afresh. The others share them, and dropping them
        // again would pull them away from programs already started.
        st.push_back(
            std::make_unique<Station>(sims.back()->host(),
                                      std::map<QString, QString>{{QStringLiteral("Connections"),
                                                                  QString::number(connections)}},
                                      serverStore(), i == 0));
        apps.push_back(std::make_unique<Child>(clock));
        Child* app = apps.back().get();
        // Each callback has its own `seen`, so a station that logs on a second time is not taken
        // for another one and the count cannot reach `stations` early.
        app->onLine = [&loggedOn, seen = false](const QByteArray& line, qint64) mutable {
            if (!seen && line.contains("短信网关已登录")) {
                seen = true;
                ++loggedOn;
            }
        };
        app->start(QStringLiteral("smsclientd"),
                   {QStringLiteral("--config"), st.back()->iniFile()});
    }
    waitUntil([&] { return loggedOn == stations; }, 60000, QStringLiteral("the log-ons"));
    // Filled once all stations are logged on, so they compete for the rows from the start and no
    // early one drains a share alone.
    st.front()->fill(rows, 0);
    // Adds up the receipts of all simulators, repeats included, so a row submitted twice counts
    // twice.
    const auto submitted = [&] {
        std::size_t n = 0;
        for (const auto& s : sims)
            n += s->receipts.size();
        return n;
    };
    waitUntil([&] { return submitted() >= std::size_t(rows); }, 600000,
              QStringLiteral("the backlog to drain"));
    // A second submit of a row would come within moments.
    const qint64 settle = clock.nsecsElapsed() + 3000000000LL;
    waitUntil([&] { return clock.nsecsElapsed() >= settle; }, 10000, QStringLiteral("a pause"));
    // Stopped before the table is counted in the last line, so no station is still marking rows by
    // then.
    for (auto& app : apps)
        app->stop();
    qint64 first = std::numeric_limits<qint64>::max(), last = 0;
    // The stations share one table, so a MsgID means the same row at each simulator and the set
    // holds distinct rows.
    std::set<long> ids;
    for (const auto& s : sims)
        for (const auto& [id, ns] : s->receipts) {
            ids.insert(id);
            first = std::min(first, ns);
            last = std::max(last, ns);
        }
    const double seconds = static_cast<double>(last - first) / 1e9;
    // Receipts beyond the first for a row: 400002 receipts for 400000 distinct rows give 2. A row
    // submitted three times adds 2 as well.
    const long twice = static_cast<long>(submitted() - ids.size());
    printLine(QStringLiteral("tables stations PostgreSQL: %1 smsclientd at Connections=%2, each "
                             "with a gateway-sim answering at once, drained %3 rows at %4 msg/s "
                             "together (goal at least 20000 msg/s); %5 rows submitted, %6 twice, "
                             "%7 marked sent (goal: each exactly once)")
                  .arg(stations)
                  .arg(connections)
                  .arg(rows)
                  .arg(seconds > 0 ? static_cast<double>(rows - 1) / seconds : 0.0, 0, 'f', 0)
                  .arg(static_cast<long>(ids.size()))
                  .arg(twice)
                  .arg(st.front()->count(QStringLiteral("CurrStatu=1"))));
}

} // namespace

// Picks the benchmark by its second argument and takes sizes from the environment. The exit status
// is 2 after the usage text, 1 when die ends the run and 0 otherwise.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || args.contains(QStringLiteral("--help"))) {
        std::fputs("Usage: headless-bench BINDIR "
                   "send|wan|memory|latency|cpu|rate|tables-memory|server-ratio|pair|stations\n"
                   "       headless-bench BINDIR drain ROWS SUBMIT_DELAY_MS CONNECTIONS\n"
                   "BINDIR holds smsclient, gateway-sim and bare-submit-loop (release build).\n",
                   stderr);
        return 2;
    }
    g_bin = QDir(args[1]).absolutePath();
    QTemporaryDir keys;
    // Child processes inherit the environment, so this must be set before the first one starts.
    // The bench and the programs it runs then use one key file in a temporary folder of this run.
    qputenv("SMSCLIENT_KEY_FILE", (keys.path() + QStringLiteral("/secret.key")).toUtf8());
    QElapsedTimer clock;
    clock.start();
    // An unset or empty variable gives the fallback. Text that is not a number gives 0, as toLong
    // does.
    const auto number = [&](const char* name, long fallback) {
        const QByteArray v = qgetenv(name);
        return v.isEmpty() ? fallback : v.toLong();
    };
    const QString mode = args[2];
    if (mode == QLatin1String("send"))
        benchSend(clock, number("BENCH_SEND_ROWS", 20000));
    else if (mode == QLatin1String("wan"))
        benchWan(clock, number("BENCH_WAN_ROWS_PER_CONNECTION", 400));
    else if (mode == QLatin1String("memory"))
        benchMemory(clock, number("BENCH_MEMORY_ROWS", 100000));
    else if (mode == QLatin1String("latency"))
        benchLatency(clock, int(number("BENCH_LATENCY_ROWS", 100)));
    else if (mode == QLatin1String("cpu"))
        benchCpu(clock, number("BENCH_SEND_ROWS", 20000),
                 number("BENCH_WAN_ROWS_PER_CONNECTION", 400),
                 number("BENCH_CPU_SERVER_ROWS", 20000), int(number("BENCH_IDLE_SECONDS", 30)));
    else if (mode == QLatin1String("rate"))
        benchRate(clock, number("BENCH_RATE_ROWS", 2000), 100);
    else if (mode == QLatin1String("tables-memory"))
        benchTablesMemory(clock, number("BENCH_TABLES_FINISHED", 1000000),
                          number("BENCH_TABLES_PENDING", 20000));
    else if (mode == QLatin1String("server-ratio"))
        benchServerRatio(clock, int(number("BENCH_SERVER_CONNECTIONS", 8)),
                         number("BENCH_SERVER_ROWS", 40000));
    else if (mode == QLatin1String("pair"))
        benchPair(clock, int(number("BENCH_PAIR_CONNECTIONS", 8)),
                  number("BENCH_PAIR_ROWS", 20000));
    else if (mode == QLatin1String("stations"))
        benchStations(clock, int(number("BENCH_STATIONS", 8)),
                      int(number("BENCH_STATIONS_CONNECTIONS", 8)),
                      number("BENCH_STATIONS_ROWS", 400000));
    else if (mode == QLatin1String("drain") && args.size() >= 6) {
        // One run by hand: ROWS, the simulator's submit delay, Connections.
        Simulator sim(clock, args[4].toInt());
        const Drain d =
            drain(clock, sim.host(), args[3].toLong(), {{QStringLiteral("Connections"), args[5]}});
        // The three arguments go in through one arg call, which fills %1 to %3 in a single step;
        // the calls after it fill the remaining places.
        printLine(QStringLiteral("drain: %1 rows, delay %2 ms, K=%3: %4 msg/s, peak RSS %5 MB")
                      .arg(args[3], args[4], args[5])
                      .arg(d.msgPerSec, 0, 'f', 0)
                      .arg(mb(d.peakRssKb)));
    } else
        die(QStringLiteral("unknown mode ") + mode);
    return 0;
}
