// The first run in the window, as a new user meets it: the real smsclient on an X server of its
// own (Xvfb), driven only by key presses and clicks through XTest (xdotool); what the window
// shows is read back the way a user would take it, select all and copy (xclip). Screenshots of
// each step go to <test output>/first-run/. And a close while the log-on hangs: asked at once,
// ended within the stop budget.
#include "store/Connection.h"
#include "store/Recordset.h"
#include "store/coConfig.h"
#include "tests/support/AccessFixture.h"
#include "tests/support/StationSettings.h"
#include "tests/support/TestBackends.h"
#include "tools/GatewaySimulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString kGatewayDialog = QStringLiteral("短信网关连接参数");
const QString kDatabaseDialog = QStringLiteral("数据库连接参数");
const QString kMainWindow = QStringLiteral("^Morvane企业短信平台客户端$");
// Message boxes carry the application title alone.
const QString kMessageBox = QStringLiteral("^Morvane企业短信平台$");
const QString kPrompt = QStringLiteral("^确认$");

/** Polls `done` every 50 ms until it holds; false once `ms` have passed. */
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return done();
        QThread::msleep(50);
    }
    return true;
}

class FirstRunWindow : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xclip", "import"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                << tool << " is missing: run scripts/setup";
        shots = testOutputDir() + QStringLiteral("/first-run");
        QDir(shots).removeRecursively();
        QDir().mkpath(shots);
        startX();
        sim.addAccount("demo", "demo-pw");
        ASSERT_TRUE(sim.start());
        paths = ProgramPaths::fromConfigFile(folder.path() + QStringLiteral("/smsclient.ini"));
    }
    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
        sim.stop();
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            if (!xvfb.waitForFinished(5000)) {
                xvfb.kill();
                xvfb.waitForFinished(5000);
            }
        }
    }

    /** Xvfb picks a free display itself and names it on descriptor 3. */
    void startX() {
        const QString displayFile = runtime.path() + QStringLiteral("/display");
        xvfb.setProgram(QStringLiteral("/bin/sh"));
        xvfb.setArguments({QStringLiteral("-c"),
                           QStringLiteral("exec Xvfb -displayfd 3 -screen 0 1280x1024x24 "
                                          "-nolisten tcp 3>\"$0\""),
                           displayFile});
        xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        xvfb.start();
        ASSERT_TRUE(xvfb.waitForStarted(10000));
        ASSERT_TRUE(waitFor(
            [&] {
                QFile f(displayFile);
                if (!f.open(QIODevice::ReadOnly))
                    return false;
                const QByteArray n = f.readAll().trimmed();
                if (!n.isEmpty())
                    display = QStringLiteral(":") + QString::fromLatin1(n);
                return !display.isEmpty();
            },
            30000))
            << "Xvfb did not name its display";
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the real window, on the X server
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("SMSCLIENT_KEY_FILE"), keyDir.path() + QStringLiteral("/k.key"));
        // No Access ODBC driver, whatever this machine has: the Linux first run.
        env.insert(QStringLiteral("ODBCSYSINI"), noDrivers.folder());
        env.insert(QStringLiteral("ODBCINSTINI"), QStringLiteral("odbcinst.ini"));
        return env;
    }

    /** Runs one X tool on the display; its standard output, trimmed. */
    QString x(const QString& program, const QStringList& args, int* status = nullptr) {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, args);
        if (!p.waitForFinished(15000)) {
            p.kill();
            p.waitForFinished(5000);
        }
        if (status)
            *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    QString xdotool(const QStringList& args, int* status = nullptr) {
        return x(QStringLiteral("xdotool"), args, status);
    }
    /** The first shown window whose title matches `pattern`; empty when there is none. */
    QString window(const QString& pattern) {
        return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                        QStringLiteral("--name"), pattern})
            .section(u'\n', 0, 0);
    }
    QString waitForWindow(const QString& pattern, int ms = 60000) {
        QString id;
        waitFor([&] { return !(id = window(pattern)).isEmpty(); }, ms);
        return id;
    }
    void focus(const QString& id) {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
    }
    void keys(const QStringList& keys) {
        xdotool(
            QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} +
            keys);
    }
    void type(const QString& text) {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }
    /** Starts the program on the settings file, with the window on the X server. */
    void startApp() {
        QProcessEnvironment env = environment();
        // Qt's GL integration on Xvfb loads Mesa, which leaves a block from a library already
        // unloaded (no stack to suppress); the window draws without GL, and stays leak-checked.
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(SMSCLIENT_BINARY), {QStringLiteral("--config"), paths.iniFile});
        ASSERT_TRUE(app.waitForStarted(10000));
    }
    void shot(const char* name) {
        int status = 0;
        x(QStringLiteral("import"),
          {QStringLiteral("-window"), QStringLiteral("root"),
           shots + u'/' + QString::fromUtf8(name) + QStringLiteral(".png")},
          &status);
        EXPECT_EQ(status, 0) << "screenshot " << name;
    }
    /** The activity log as the window shows it: a click into it, select all, copy. */
    QString shownLog() {
        const QString main = window(kMainWindow);
        if (main.isEmpty())
            return {};
        focus(main);
        const QString geometry =
            xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), main});
        const auto value = [&](const char* key) {
            const QRegularExpression re(QString::fromLatin1(key) + QStringLiteral("=(\\d+)"));
            return re.match(geometry).captured(1).toInt();
        };
        xdotool({QStringLiteral("mousemove"), QString::number(value("X") + value("WIDTH") / 2),
                 QString::number(value("Y") + value("HEIGHT") / 2), QStringLiteral("click"),
                 QStringLiteral("1")});
        keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
        return x(QStringLiteral("xclip"),
                 {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    }
    bool logShows(const QString& text, int times = 1) {
        return waitFor([&] { return shownLog().count(text) >= times; }, 60000);
    }
    int storeCount(const QString& sql) {
        Connection c(paths.programFolder);
        c.Open(QStringLiteral("Driver=SQLite3;Database=RUZ_Odi.MDB"));
        Recordset rs;
        rs.Open(sql, c);
        return rs.Field0().toInt();
    }

    QTemporaryDir folder, keyDir, runtime;
    const AccessFixture::DriverList noDrivers{QByteArray(), false};
    QString shots, display;
    QProcess xvfb, app;
    GatewaySimulator sim;
    ProgramPaths paths;
};

TEST_F(FirstRunWindow, FreshFolderToSentMessagesWithKeyPressesOnly) {
    const QString file = folder.path() + QStringLiteral("/RUZ_Odi.MDB");
    ASSERT_FALSE(QFileInfo::exists(paths.iniFile));
    startApp();

    // 1. The start-up pass connects to the file store by itself; the gateway dialog opens.
    const QString gateway = waitForWindow(kGatewayDialog);
    ASSERT_FALSE(gateway.isEmpty()) << "the gateway settings dialog did not open";
    EXPECT_TRUE(window(kDatabaseDialog).isEmpty()) << "no database dialog on the first run";
    shot("1-gateway-dialog-opens");
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(storeCount(QStringLiteral("SELECT Count(*) FROM sqlite_master WHERE type='table' "
                                        "AND name IN ('MTSMS','MTSMS_HIS','MOSMS')")),
              3);
    EXPECT_EQ(coConfig(paths).LocalConfig(QStringLiteral("DBType"), QStringLiteral("Database")),
              QString())
        << "nothing was configured to get there";

    // 2. The simulator's address and account, typed in, confirmed with Alt+O.
    focus(gateway);
    keys({QStringLiteral("ctrl+a")});
    type(QString::fromStdString(sim.host()));
    keys({QStringLiteral("Tab")});
    type(QStringLiteral("demo"));
    keys({QStringLiteral("Tab")});
    type(QStringLiteral("demo-pw"));
    shot("2-gateway-dialog-filled");
    keys({QStringLiteral("alt+o")});
    ASSERT_TRUE(waitFor([&] { return window(kGatewayDialog).isEmpty(); }, 30000));
    ASSERT_TRUE(logShows(QStringLiteral("短信网关已登录!")));
    EXPECT_FALSE(sim.activeSessions().empty());
    const QString log = shownLog();
    EXPECT_TRUE(log.contains(QStringLiteral("数据表不存在，已在") + file +
                             QStringLiteral("中创建数据表MTSMS、MTSMS_HIS和MOSMS！")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("数据库已连接!")));

    // 3. Rows queued by an application are sent and shown in the log.
    QProcess queue;
    queue.setProcessEnvironment(environment());
    queue.start(QStringLiteral(SMSCLIENT_QUEUE_BINARY),
                {QStringLiteral("--config"), paths.iniFile, QStringLiteral("13800000001"),
                 QStringLiteral("您好，第一条。"), QStringLiteral("13800000002"),
                 QStringLiteral("second")});
    ASSERT_TRUE(queue.waitForFinished(30000));
    ASSERT_EQ(queue.exitCode(), 0) << queue.readAllStandardError().toStdString();
    ASSERT_TRUE(waitFor(
        [&] {
            return storeCount(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=1")) == 2;
        },
        60000));
    for (const char* dest : {"13800000001", "13800000002"})
        EXPECT_TRUE(logShows(QStringLiteral("提交短信到短信网关；手机号码：") +
                             QString::fromLatin1(dest) + QStringLiteral("；返回：")))
            << dest;
    ASSERT_EQ(sim.submitted().size(), 2u);
    EXPECT_EQ(sim.submitted()[0].content, "您好，第一条。");
    shot("3-messages-sent");

    // 4. The database dialog from the menu (Alt+S, D), confirmed with its defaults: its
    // connection test passes, so it saves and closes without a question, and the station
    // connects again.
    focus(window(kMainWindow));
    keys({QStringLiteral("alt+s")});
    keys({QStringLiteral("d")});
    const QString database = waitForWindow(kDatabaseDialog, 30000);
    ASSERT_FALSE(database.isEmpty()) << "the database settings dialog did not open";
    shot("4-database-dialog-from-menu");
    focus(database);
    keys({QStringLiteral("alt+o")});
    ASSERT_TRUE(waitFor([&] { return window(kDatabaseDialog).isEmpty(); }, 30000))
        << "the dialog stayed open";
    EXPECT_TRUE(window(kMessageBox).isEmpty()) << "a message box followed the connection test";
    EXPECT_EQ(coConfig(paths).LocalConfig(QStringLiteral("DBType"), QStringLiteral("Database")),
              QStringLiteral("Microsoft Access"));
    EXPECT_TRUE(logShows(QStringLiteral("数据库已连接!"), 2));
    EXPECT_EQ(shownLog().count(QStringLiteral("数据表不存在")), 1);
    shot("5-database-dialog-confirmed");

    // A shutdown closes it without a question; the gateway is logged off.
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(sim.activeSessions().empty());
}

// 退出 while the log-on waits on a gateway that took the connection and never answers (for 30
// s): the question comes at once, and once confirmed the process ends within the 3 s a stop may
// take, the log-on abandoned.
TEST_F(FirstRunWindow, ExitWhileTheLogOnHangsAsksAtOnceAndEndsWithinTheStopBudget) {
    // Nobody accepts here: the system takes the connection and holds the request unanswered.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    qputenv("SMSCLIENT_KEY_FILE", (keyDir.path() + QStringLiteral("/k.key")).toUtf8());
    StationSettings::writeGateway(paths, QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
    startApp();
    const QString main = waitForWindow(kMainWindow);
    ASSERT_FALSE(main.isEmpty()) << "the main window did not open";
    ASSERT_TRUE(silent.waitForNewConnection(60000)) << "the log-on did not reach the gateway";

    // The question while the log-on still hangs: well before its 30 s time-out.
    QElapsedTimer hang;
    hang.start();
    focus(main);
    keys({QStringLiteral("alt+x")});
    const QString prompt = waitForWindow(kPrompt, 20000);
    ASSERT_FALSE(prompt.isEmpty()) << "no exit question while the log-on hangs";
    std::printf("[exit while the log-on hangs] asked after %lld ms\n",
                static_cast<long long>(hang.elapsed()));
    shot("exit-while-logon-hangs");
    focus(prompt);
    QElapsedTimer stop;
    stop.start();
    keys({QStringLiteral("alt+o")});
    ASSERT_TRUE(app.waitForFinished(10000)) << "still running 10 s after the exit was confirmed";
    const qint64 ms = stop.elapsed();
    std::printf("[exit while the log-on hangs] ended %lld ms after the answer\n",
                static_cast<long long>(ms));
    EXPECT_LT(ms, 3000);
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace
