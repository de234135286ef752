// smsclientd as its own process on SQLite against the simulator: what systemd hears on the
// notify socket, what a metrics scrape shows while rows go out, and start-up errors.
#include "store/IniFile.h"
#include "store/coConfig.h"
#include "tests/support/StationProcessFixture.h"
#include "tests/support/TestDatabase.h"
#include "tools/GatewaySimulator.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

/** A datagram socket standing in for systemd's notify socket. */
class NotifySocket {
public:
    // Bind this before the service starts: the path has to exist by the time the first
    // notification is sent. The constructor reports nothing itself, so tests assert bound() and
    // fail at once instead of waiting out a long timeout.
    explicit NotifySocket(const QString& path) : m_path(path) {
        // Non-blocking, so that drain() ends when the queue is empty; close-on-exec, so that the
        // service started later does not inherit the descriptor.
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray p = path.toLocal8Bit();
        // At most sizeof sun_path - 1 bytes are copied into the zeroed struct, which keeps a
        // terminating zero at the end whatever the length of the path.
        std::memcpy(a.sun_path, p.constData(), std::min<size_t>(p.size(), sizeof a.sun_path - 1));
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~NotifySocket() { ::close(m_fd); }
    bool bound() const { return m_bound; }
    /** Every datagram that has come so far, appended to `messages`. */
    void drain() {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            // With nothing left to read, recv() gives -1 on this non-blocking socket; an empty
            // datagram gives 0 and ends the loop as well.
            if (n <= 0)
                return;
            messages << QString::fromUtf8(buf, static_cast<qsizetype>(n));
        }
    }
    // Looks through everything drained so far, not just what is new. Matching by prefix lets a
    // test name the start of a STATUS line and leave out the counters behind it. Call drain()
    // first, since this reads nothing from the socket.
    bool has(const QString& prefix) const {
        for (const QString& m : messages)
            if (m.startsWith(prefix))
                return true;
        return false;
    }
    QStringList messages;

private:
    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
};

// Runs the real binary against the fixture's database and simulator. A test writes the settings,
// starts the process, waits for its output, notifications or rows, then ends it by signal or lets
// it exit by itself.
class Smsclientd : public StationProcessFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        keyFile = dir.path() + QStringLiteral("/secret.key");
        // Set in the test's own environment before the base set-up, so that code running in this
        // process and the service started later name the same key file. The service gets it
        // through systemEnvironment(), which start() and the tests copy after this point.
        qputenv("SMSCLIENT_KEY_FILE", keyFile.toUtf8());
        StationProcessFixture::SetUp();
    }
    // The default argument is evaluated at each call, so it holds the variables SetUp() has put in
    // place. A test that passes its own environment should build it from systemEnvironment() too,
    // or the service loses the key file's path.
    void start(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        proc.setProcessEnvironment(env);
        proc.setProgram(QStringLiteral(SMSCLIENTD_BINARY));
        proc.setArguments({QStringLiteral("--config"), paths.iniFile});
        proc.start();
        ASSERT_TRUE(proc.waitForStarted(10000));
    }
    // Asks the database itself, so a test can tell that a row went out without relying on what the
    // service prints or reports.
    int sentRows() {
        return db.scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=1")).toInt();
    }
    // The index is appended to ten digits: queue(2) adds 13800000000 and 13800000001. Up to n = 10
    // the numbers keep eleven digits. A second call starts at 0 again and adds further rows with
    // the same numbers.
    void queue(int n) {
        for (int i = 0; i < n; ++i)
            db.connection().Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES "
                                                   "('1380000000") +
                                    QString::number(i) + QStringLiteral("','hi')"));
    }

    // Private to one test: the key file and the notify socket live here, and the tests of a
    // missing folder name a path below it that is not created.
    QTemporaryDir dir;
    QString keyFile;
};

// The rows are queued before the start, so the first pass finds both and the status can reach 2
// sent, 0 pending, 2 succeeded.
TEST_F(Smsclientd, TellsTheNotifySocketReadyStatusWatchdogAndStopping) {
    configureAll();
    queue(2);
    NotifySocket notify(dir.path() + QStringLiteral("/notify"));
    ASSERT_TRUE(notify.bound());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), dir.path() + QStringLiteral("/notify"));
    // 400000 µs is 400 ms; the notifier answers at half of what is asked, here every 200 ms, so a
    // WATCHDOG=1 comes well within the wait.
    env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("400000"));
    // A WATCHDOG_PID inherited from the test's surroundings would name another process, and the
    // notifier then takes the watchdog as not meant for it and uses an interval of 0.
    env.remove(QStringLiteral("WATCHDOG_PID"));
    start(env);

    // The messages pile up over the polls, so the three may come in any order and at different
    // times. The status prefix stops before the count of received messages, which this test does
    // not fix.
    ASSERT_TRUE(waitFor(
        [&] {
            notify.drain();
            return notify.has(QStringLiteral("READY=1")) &&
                   notify.has(QStringLiteral("WATCHDOG=1")) &&
                   notify.has(QStringLiteral("STATUS=发送记录 2 待发 0 成功 2 失败 0"));
        },
        30000))
        << notify.messages.join(u'|').toStdString() << err.toStdString();
    // Ready once the database is connected; the gateway logged on too by now.
    ASSERT_TRUE(waitFor([&] { return out.contains(QStringLiteral("短信网关已登录!")); }, 5000));
    EXPECT_TRUE(out.contains(QStringLiteral("数据库已连接!")));
    // Compares whole messages and counts them, where has() would also be content with a second
    // READY=1.
    EXPECT_EQ(notify.messages.count(QStringLiteral("READY=1")), 1);

    ::kill(static_cast<pid_t>(proc.processId()), SIGTERM);
    ASSERT_TRUE(proc.waitForFinished(5000));
    EXPECT_EQ(proc.exitCode(), 0);
    // STOPPING=1 is sent after the last drain of the wait above. Datagrams already queued on this
    // socket outlast the sender, so they can still be read once the process has gone.
    notify.drain();
    EXPECT_TRUE(notify.has(QStringLiteral("STOPPING=1")));
}

// The gateway away at boot: the unit is ready once the database is connected (the station
// retries the log-on by itself), and its status says that the gateway is what is down.
TEST_F(Smsclientd, ReadyWithTheGatewayAwayAndTheStatusSaysSo) {
    configureAll();
    // Stopped before the service starts, so that no log-on can succeed at any moment of the test.
    sim.stop();
    NotifySocket notify(dir.path() + QStringLiteral("/notify"));
    ASSERT_TRUE(notify.bound());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), dir.path() + QStringLiteral("/notify"));
    start(env);
    ASSERT_TRUE(waitFor(
        [&] {
            notify.drain();
            // The prefix ends before the separator, so it matches whether or not the counters
            // already follow.
            return notify.has(QStringLiteral("READY=1")) &&
                   notify.has(QStringLiteral("STATUS=短信网关未登录，正在重试"));
        },
        10000))
        << notify.messages.join(u'|').toStdString() << err.toStdString();
    // The console's writer thread hands the line to standard output a few milliseconds after
    // the notification may already be out.
    EXPECT_TRUE(waitFor([&] { return out.contains(QStringLiteral("数据库已连接!")); }, 5000));
    // Checked after the database line has been seen, so that an output which is merely still empty
    // does not pass for a missing log-on.
    EXPECT_FALSE(out.contains(QStringLiteral("短信网关已登录!")));
    ::kill(static_cast<pid_t>(proc.processId()), SIGTERM);
    ASSERT_TRUE(proc.waitForFinished(5000));
    EXPECT_EQ(proc.exitCode(), 0);
}

// `systemctl reload` is SIGHUP: the same process reads its settings again and logs on to the
// new gateway host; the database connection carries on.
TEST_F(Smsclientd, SighupAppliesAChangedGatewayHostInTheSameProcess) {
    configureAll();
    start();
    // The log-on shows that the service is up before it is signalled. SIGHUP ends a process that
    // has no handler for it yet, so sending it too early could kill the service instead of
    // reloading it.
    ASSERT_TRUE(waitFor([&] { return out.contains(QStringLiteral("短信网关已登录!")); }, 10000))
        << err.toStdString();
    // A second gateway beside the fixture's, which keeps running. The account has to exist here as
    // well, because Gateway.Host is the one setting this test changes for the reload.
    GatewaySimulator other;
    other.addAccount("demo", "demo-pw");
    ASSERT_TRUE(other.start());
    set("Gateway", "Host", QString::fromStdString(other.host()));
    const qint64 pid = proc.processId();
    // The output already holds the first log-on line, so only text after this position can prove a
    // second one. Take it before the signal, or the new line might land in front of it.
    const qsizetype mark = out.size();
    ::kill(static_cast<pid_t>(pid), SIGHUP);
    ASSERT_TRUE(
        waitFor([&] { return out.mid(mark).contains(QStringLiteral("短信网关已登录!")); }, 10000))
        << out.toStdString() << err.toStdString();
    queue(1);
    ASSERT_TRUE(waitFor([&] { return sentRows() == 1; }, 10000)) << out.toStdString();
    // Still running under the same process id: the settings were applied by a reload and not by a
    // restart.
    EXPECT_EQ(proc.state(), QProcess::Running);
    EXPECT_EQ(proc.processId(), pid);
    // The row was queued after the second log-on. Since the first gateway is still there and could
    // have taken it, the count at the new one shows where it went.
    EXPECT_EQ(other.submitted().size(), 1u);
    // The line that announces a connection attempt to the database must not come again after the
    // signal; a reload that touches the gateway alone leaves that connection in place.
    EXPECT_FALSE(out.mid(mark).contains(QStringLiteral("正在连接数据库")));
    EXPECT_TRUE(err.contains(QStringLiteral("the gateway settings changed"))) << err.toStdString();
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    ASSERT_TRUE(proc.waitForFinished(5000));
    EXPECT_EQ(proc.exitCode(), 0);
}

// A reload of a settings file that does not pass: the service runs on as it was, and its
// status says why until a reload is taken.
TEST_F(Smsclientd, RefusedReloadShowsInTheStatusAndTheServiceRunsOn) {
    configureAll();
    NotifySocket notify(dir.path() + QStringLiteral("/notify"));
    ASSERT_TRUE(notify.bound());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), dir.path() + QStringLiteral("/notify"));
    start(env);
    ASSERT_TRUE(waitFor([&] { return out.contains(QStringLiteral("短信网关已登录!")); }, 10000))
        << err.toStdString();
    // Kept so that the valid value can be put back below. LocalConfig() takes the key first and
    // then the section, the other way round from set().
    const QString host =
        coConfig(paths).LocalConfig(QStringLiteral("Host"), QStringLiteral("Gateway"));
    set("Gateway", "Host", QString());
    ::kill(static_cast<pid_t>(proc.processId()), SIGHUP);
    // Ends at the name of the setting; the rest of the reason and any counters may follow.
    const QString refused = QStringLiteral("STATUS=设置未重新读取，仍按原设置运行（Gateway.Host");
    ASSERT_TRUE(waitFor(
        [&] {
            notify.drain();
            return notify.has(refused);
        },
        10000))
        << notify.messages.join(u'|').toStdString() << err.toStdString();
    // The file has no gateway host at this moment, so a row that still goes out shows the service
    // working with the settings it had before.
    queue(1);
    ASSERT_TRUE(waitFor([&] { return sentRows() == 1; }, 10000)) << out.toStdString();

    set("Gateway", "Host", host);
    // Messages up to here include refused ones, which stay in the list. The wait below therefore
    // needs more messages than this.
    const qsizetype seen = notify.messages.size();
    ::kill(static_cast<pid_t>(proc.processId()), SIGHUP);
    ASSERT_TRUE(waitFor([&] { return err.contains(QStringLiteral("settings reloaded")); }, 10000));
    // One more row moves the counters, which gives the notifier a reason to send a fresh STATUS
    // after the reload.
    queue(1);
    ASSERT_TRUE(waitFor(
        [&] {
            notify.drain();
            // Judges the newest message alone. A count above `seen` is not enough: a status that
            // still leads with the refusal may have been waiting in the socket since the row
            // before.
            return notify.messages.size() > seen && !notify.messages.last().startsWith(refused) &&
                   notify.messages.last().startsWith(QStringLiteral("STATUS="));
        },
        10000))
        << notify.messages.join(u'|').toStdString();
    ::kill(static_cast<pid_t>(proc.processId()), SIGTERM);
    ASSERT_TRUE(proc.waitForFinished(5000));
    EXPECT_EQ(proc.exitCode(), 0) << err.toStdString();
}

TEST_F(Smsclientd, WithoutANotifySocketItRunsAsBefore) {
    configureAll();
    queue(1);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both are removed and not just left unset, since the test itself may run under a service
    // manager whose variables the child would inherit.
    env.remove(QStringLiteral("NOTIFY_SOCKET"));
    env.remove(QStringLiteral("WATCHDOG_USEC"));
    start(env);
    ASSERT_TRUE(waitFor([&] { return sentRows() == 1; }, 30000)) << err.toStdString();
    ::kill(static_cast<pid_t>(proc.processId()), SIGTERM);
    ASSERT_TRUE(proc.waitForFinished(5000));
    EXPECT_EQ(proc.exitCode(), 0);
    EXPECT_FALSE(err.contains(QStringLiteral("metrics"))); // off unless asked for
}

/** The value of one sample line of a Prometheus text page, -1 when it is missing. */
double sample(const std::string& page, const std::string& name) {
    // The name is escaped because labels carry braces and quotes. Both ends are anchored per line,
    // and the space after the name keeps a longer name with the same beginning from matching: for
    // "smsclient_rows_pending 3" the result is 3.
    const QRegularExpression line(QStringLiteral("^") +
                                      QRegularExpression::escape(QString::fromStdString(name)) +
                                      QStringLiteral(" ([0-9.e+-]+)$"),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(QString::fromStdString(page));
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// Port 0 in the address lets the system pick a free port, so the real one has to be read from the
// line the service writes to standard error.
TEST_F(Smsclientd, MetricsScrapeMovesWithTheRowsSent) {
    configureAll();
    set("Service", "MetricsAddress", QStringLiteral("127.0.0.1:0"));
    start();
    const QRegularExpression where(
        QStringLiteral("metrics on http://127\\.0\\.0\\.1:(\\d+)/metrics"));
    ASSERT_TRUE(waitFor([&] { return where.match(err).hasMatch(); }, 10000)) << err.toStdString();
    const int port = where.match(err).captured(1).toInt();
    ASSERT_TRUE(waitFor([&] { return out.contains(QStringLiteral("短信网关已登录!")); }, 30000));

    httplib::Client client("127.0.0.1", port);
    auto scrape = [&] {
        const auto res = client.Get("/metrics");
        // A failed request or a status other than 200 gives an empty page, on which sample()
        // returns -1; a polling test then simply tries again.
        return res && res->status == 200 ? res->body : std::string();
    };
    const std::string before = scrape();
    ASSERT_FALSE(before.empty());
    // The expected 0 also proves that the counter is on the page before anything was sent, since a
    // missing line would give -1.
    EXPECT_EQ(sample(before, "smsclient_submits_total{outcome=\"accepted\"}"), 0);
    EXPECT_EQ(sample(before, "smsclient_database_connected"), 1);
    EXPECT_EQ(sample(before, "smsclient_gateway_logged_on"), 1);

    queue(3);
    ASSERT_TRUE(waitFor([&] { return sentRows() == 3; }, 30000)) << err.toStdString();
    std::string after;
    // The rows being marked in the database does not mean the metrics have caught up, so the page
    // is polled until pending, accepted and passes agree. The last page stays in `after` for the
    // checks below.
    ASSERT_TRUE(waitFor(
        [&] {
            after = scrape();
            // The scrape runs beside the station: wait until the pass has ended, too.
            return sample(after, "smsclient_rows_pending") == 0 &&
                   sample(after, "smsclient_submits_total{outcome=\"accepted\"}") == 3 &&
                   sample(after, "smsclient_send_passes_total") >= 1;
        },
        10000))
        << after;
    EXPECT_EQ(sample(after, "smsclient_submits_total{outcome=\"refused\"}"), 0);
    EXPECT_EQ(sample(after, "smsclient_submits_total{outcome=\"request_failure\"}"), 0);
    // One timing for each of the three submits, and together they took some time.
    EXPECT_EQ(sample(after, "smsclient_submit_round_trip_seconds_count"), 3);
    EXPECT_GT(sample(after, "smsclient_submit_round_trip_seconds_sum"), 0);
    // Nothing may remain claimed or spooled once the pass is over and the answers are written to
    // their rows.
    EXPECT_EQ(sample(after, "smsclient_rows_claimed"), 0);
    EXPECT_EQ(sample(after, "smsclient_rows_spooled"), 0);

    // The other direction: a message waiting at the gateway has to be fetched and stored before
    // the counter moves to 1. Each poll takes a new scrape.
    sim.queueMO({"10657", "13900000009", "hello", "2026-05-20 10:00:00", "321"});
    ASSERT_TRUE(
        waitFor([&] { return sample(scrape(), "smsclient_incoming_stored_total") == 1; }, 20000));
}

// One bad metrics address and a piece of the message it must lead to. With a null address the test
// finds a port, occupies it and uses that.
struct StartErrorCase {
    const char* name;
    const char* metricsAddress; ///< nullptr: take a busy port
    const char* mentioned;
};

// Smsclientd is not itself a parameterised fixture, so the parameter interface is added beside it.
class SmsclientdStartError : public Smsclientd,
                             public ::testing::WithParamInterface<StartErrorCase> {};

TEST_P(SmsclientdStartError, NamesTheKeyAndTheFileAndExitsWithStatus5) {
    const StartErrorCase& c = GetParam();
    configureAll();
    QString address = QString::fromUtf8(c.metricsAddress ? c.metricsAddress : "");
    int busy = -1;
    if (!c.metricsAddress) {
        // The zeroed sin_port asks the kernel for any free port, and getsockname() reads back
        // which one it gave. Listening on it keeps it occupied for the service.
        busy = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(busy, 1), 0);
        socklen_t len = sizeof a;
        ::getsockname(busy, reinterpret_cast<sockaddr*>(&a), &len);
        address = QStringLiteral("127.0.0.1:") + QString::number(ntohs(a.sin_port));
    }
    set("Service", "MetricsAddress", address);
    start();
    ASSERT_TRUE(proc.waitForFinished(10000));
    // Closed after the service has exited; released earlier, the port would be free again and the
    // start might succeed.
    if (busy >= 0)
        ::close(busy);
    // Taken from the process by hand once it has ended, replacing whatever `err` held.
    err = QString::fromUtf8(proc.readAllStandardError());
    EXPECT_EQ(proc.exitCode(), 5) << err.toStdString();
    // The message has to repeat the value as it stands in the settings, which for the taken port
    // is the address built above.
    EXPECT_TRUE(err.contains(QStringLiteral("MetricsAddress=") + address)) << err.toStdString();
    EXPECT_TRUE(err.contains(paths.iniFile)) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.mentioned))) << err.toStdString();
    // Nothing was started: no log-on, no line of the activity log.
    EXPECT_TRUE(proc.readAllStandardOutput().isEmpty());
    // No request reached the gateway, so the address is refused before any log-on is tried.
    EXPECT_TRUE(sim.requests().empty());
}

// "localhost" is a name and not an IPv4 address, 99999 lies above the largest port, 65535, and the
// null entry takes the busy-port branch.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmsclientdStartError,
    ::testing::Values(StartErrorCase{"Malformed", "localhost:9464", "IPv4:PORT"},
                      StartErrorCase{"PortTooLarge", "127.0.0.1:99999", "above 65535"},
                      StartErrorCase{"PortTaken", nullptr, "taken"}),
    [](const auto& info) { return std::string(info.param.name); });

// `item` is one argument for --set, in the form Section.Key=value.
struct RefusedSetCase {
    const char* name;
    const char* item;
    const char* mentioned;
};

// Uses the process directly instead of start(), which passes --config alone; with --set the
// program is expected to finish by itself.
class SmsclientdRefusedSet : public Smsclientd,
                             public ::testing::WithParamInterface<RefusedSetCase> {};

// A value the service would refuse or replace is refused by --set itself: status 2, the reason
// under the name of the program that was run, the settings file as it was.
TEST_P(SmsclientdRefusedSet, RefusesWithStatus2AndWritesNothing) {
    const RefusedSetCase& c = GetParam();
    configureAll();
    QFile ini(paths.iniFile);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray before = ini.readAll();
    ini.close();
    proc.setProgram(QStringLiteral(SMSCLIENTD_BINARY));
    // A valid item comes first and the bad one second. If items were written one by one as they
    // are read, Gateway.UID would already be changed in the file when the second is refused.
    proc.setArguments({QStringLiteral("--config"), paths.iniFile, QStringLiteral("--set"),
                       QStringLiteral("Gateway.UID=other"), QStringLiteral("--set"),
                       QString::fromUtf8(c.item)});
    proc.start();
    ASSERT_TRUE(proc.waitForFinished(10000));
    err = QString::fromUtf8(proc.readAllStandardError());
    EXPECT_EQ(proc.exitCode(), 2) << err.toStdString();
    EXPECT_TRUE(err.startsWith(QStringLiteral("smsclientd: --set "))) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.mentioned))) << err.toStdString();
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // Compared byte for byte. Opening the file again starts reading from its beginning.
    EXPECT_EQ(ini.readAll(), before);
}

// Malformed, out-of-range and unknown items together: 999 connections lie outside 1 to 256, for
// example, while Gateway.Colour fails on its name whatever its value.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmsclientdRefusedSet,
    ::testing::Values(RefusedSetCase{"MetricsPortNotANumber",
                                     "Service.MetricsAddress=localhost:94x4", "IPv4:PORT"},
                      RefusedSetCase{"MetricsIPv6", "Service.MetricsAddress=[::1]:9464", "no IPv6"},
                      RefusedSetCase{"MetricsPortTooLarge",
                                     "Service.MetricsAddress=127.0.0.1:99999", "above 65535"},
                      RefusedSetCase{"ConnectionsTooMany", "Gateway.Connections=999",
                                     "from 1 to 256"},
                      RefusedSetCase{"UnknownKey", "Gateway.Colour=red", "unknown key"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Smsclientd, UnreadableSettingsFileIsNamedInsteadOfAskingForSettings) {
    configureAll();
    ASSERT_TRUE(QFile::setPermissions(paths.iniFile, {}));
    // Taking away the permission bits does not stop root, so under root the same situation needs
    // another user.
    if (::geteuid() == 0) {
        // Root reads every file: run the service as nobody, to whom the settings file (in a
        // folder of root's, 0700) is closed.
        const QStringList asNobody{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                   QStringLiteral("--clear-groups"), QStringLiteral("--")};
        // A trial run with --version finds out whether setpriv is there, may change the user, and
        // can start the binary as that user. Without it, a limit of the machine would look like a
        // failure of the service.
        QProcess probe;
        probe.start(
            QStringLiteral("setpriv"),
            asNobody + QStringList{QStringLiteral(SMSCLIENTD_BINARY), QStringLiteral("--version")});
        if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
            GTEST_SKIP() << "running as root and cannot run the service as nobody";
        proc.setProgram(QStringLiteral("setpriv"));
        // The "--" that ends asNobody closes setpriv's own options, so --config reaches the
        // service. setpriv replaces itself with the program, so the exit code below is the
        // service's own.
        proc.setArguments(asNobody + QStringList{QStringLiteral(SMSCLIENTD_BINARY),
                                                 QStringLiteral("--config"), paths.iniFile});
        proc.start();
        ASSERT_TRUE(proc.waitForStarted(10000));
    } else {
        start();
    }
    ASSERT_TRUE(proc.waitForFinished(10000));
    err = QString::fromUtf8(proc.readAllStandardError());
    QFile::setPermissions(paths.iniFile, QFile::ReadOwner | QFile::WriteOwner);
    // The same status as for a bad metrics address: settings that cannot be used end the start.
    EXPECT_EQ(proc.exitCode(), 5) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("cannot read the settings file ") + paths.iniFile))
        << err.toStdString();
    EXPECT_TRUE(sim.requests().empty());
}

// A state folder that is missing: the journal names the key file and the store, and the
// station keeps trying the database as for any database that is away.
TEST_F(Smsclientd, MissingStateFolderIsNamedAndTheStationKeepsRetrying) {
    configureAll();
    // Named but not created, so neither the key file nor the database can be opened in it.
    const QString state = dir.path() + QStringLiteral("/state-missing");
    // In clear, as the package writes it: the key file it would be protected with is missing.
    ASSERT_TRUE(IniFile::write(
        paths.iniFile, QStringLiteral("Database"), QStringLiteral("ConnectString"),
        QStringLiteral("Driver=SQLite3;Database=") + state + QStringLiteral("/sms.db")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Overrides for the child alone the path set in SetUp(); the test process keeps its own key
    // file.
    env.insert(QStringLiteral("SMSCLIENT_KEY_FILE"), state + QStringLiteral("/secret.key"));
    start(env);
    ASSERT_TRUE(waitFor([&] { return out.contains(QStringLiteral("数据库连接失败！")); }, 10000))
        << err.toStdString();
    EXPECT_TRUE(
        err.contains(QStringLiteral("the key file ") + state + QStringLiteral("/secret.key")))
        << err.toStdString();
    // The driver's error alone would not tell which folder is at fault, so the line must carry the
    // path of the store as well as the missing folder.
    EXPECT_TRUE(err.contains(QStringLiteral("the embedded store ") + state +
                             QStringLiteral("/sms.db cannot be opened for writing: the folder ") +
                             state + QStringLiteral(" does not exist")))
        << err.toStdString();
    // Unlike the settings errors, which exit with status 5, a database that cannot be reached
    // leaves the process alive.
    EXPECT_EQ(proc.state(), QProcess::Running);
}

// The first-run default, the Access kind's file served by the embedded engine, gets the same
// line: without it the journal only had the driver's "unable to open database file".
TEST_F(Smsclientd, AccessFileInAMissingFolderIsNamed) {
    configureAll();
    const QString state = dir.path() + QStringLiteral("/state-missing");
    set("Database", "DBType", QStringLiteral("Microsoft Access"));
    set("Database", "AccessFile", state + QStringLiteral("/RUZ_Odi.MDB"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No Access driver registered, whatever this machine has.
    env.insert(QStringLiteral("ODBCSYSINI"), dir.path());
    // unixODBC looks for its driver list under this name in the ODBCSYSINI folder. This test
    // writes no such file there, so no driver is found.
    env.insert(QStringLiteral("ODBCINSTINI"), QStringLiteral("odbcinst.ini"));
    start(env);
    ASSERT_TRUE(waitFor([&] { return out.contains(QStringLiteral("数据库连接失败！")); }, 10000))
        << err.toStdString();
    // The same wording as for a SQLite connect string, now with the path taken from the AccessFile
    // setting.
    EXPECT_TRUE(err.contains(QStringLiteral("the embedded store ") + state +
                             QStringLiteral("/RUZ_Odi.MDB cannot be opened for writing: the "
                                            "folder ") +
                             state + QStringLiteral(" does not exist")))
        << err.toStdString();
}

} // namespace
