// The start-up pass: database and gateway steps, their retry rules and the settings dialogs.
#include "gateway/coSMSClient.h"
#include "store/AccessFile.h"
#include "store/IniFile.h"
#include "store/Recordset.h"
#include "tests/support/AccessFixture.h"
#include "tests/support/DispatcherRig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

const TestBackend& sqlite() {
    static const TestBackend b = allTestBackends().first();
    return b;
}

const QString kConnecting = QStringLiteral("正在连接数据库......");
const QString kConnected = QStringLiteral("数据库已连接!");
const QString kConnectFailed = QStringLiteral("数据库连接失败！");
const QString kLogonOk = QStringLiteral("短信网关已登录!");
const QString kLogonFailed = QStringLiteral("短信网关登录失败!");
const QString kExitQuestion = QStringLiteral("确定要退出【Morvane企业短信平台】吗？");

/** A real Access file where the default kind looks: with no Access driver it cannot open. */
void blockDefaultStore(DispatcherRig& rig) {
    ASSERT_TRUE(AccessFixture::write(rig.db.programFolder() + QStringLiteral("/RUZ_Odi.MDB"),
                                     AccessFixture::jetHeader()));
}

TEST(StartUp, ConfiguredStoreAndAccountReachRunning) {
    DispatcherRig rig(sqlite());
    rig.configureDatabase();
    rig.configureGateway();
    rig.startUp();

    const QString logonLine = QStringLiteral("正在登录短信网关") +
                              QString::fromStdString(rig.sim.host()) + QStringLiteral("......");
    EXPECT_EQ(rig.host.lines, (QStringList{kConnecting, kConnected, logonLine, kLogonOk}));
    EXPECT_TRUE(rig.d->tmrSend().isEnabled());
    EXPECT_TRUE(rig.d->tmrCheckDB().isEnabled());
    EXPECT_FALSE(rig.d->tmrInit().isEnabled());
    EXPECT_EQ(rig.d->tmrInit().interval(), 30000);
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("0/0/0/0/0"));
    EXPECT_TRUE(rig.d->smsClient()->isMOTimerActive());
    EXPECT_EQ(rig.host.dbDialogs + rig.host.gwDialogs, 0);
    // The very first line follows an empty one.
    EXPECT_TRUE(rig.host.logText.startsWith(QStringLiteral("\r\n")));
}

/** Nothing configured and the default store blocked: its dialog cancelled, the exit declined. */
void declineExitAtStartUp(DispatcherRig& rig) {
    blockDefaultStore(rig);
    rig.host.dbDialog = [] { return true; }; // cancelled
    rig.host.promptAnswer = false;
    rig.startUp();
}

// Declining to exit keeps the station on: the store is tried again every 30 seconds without the
// dialog, and the first try that works goes on with the start-up pass.
TEST(StartUp, NothingConfiguredAsksForDatabaseAndDecliningExitRetriesWithoutAsking) {
    DispatcherRig rig(sqlite());
    declineExitAtStartUp(rig);

    EXPECT_EQ(rig.host.lines, (QStringList{kConnecting, kConnectFailed}));
    EXPECT_EQ(rig.host.dbDialogs, 1);
    EXPECT_EQ(rig.host.prompts, QStringList{kExitQuestion});
    EXPECT_FALSE(rig.d->unloaded());
    EXPECT_TRUE(rig.d->tmrInit().isEnabled());
    EXPECT_EQ(rig.d->tmrInit().interval(), 30000);
    EXPECT_FALSE(rig.d->tmrSend().isEnabled());

    rig.timers.advance(30000);
    EXPECT_EQ(rig.host.lines,
              (QStringList{kConnecting, kConnectFailed, kConnecting, kConnectFailed}));
    EXPECT_EQ(rig.host.dbDialogs, 1);
    EXPECT_EQ(rig.host.prompts.size(), 1);
    EXPECT_TRUE(rig.d->tmrInit().isEnabled());

    // The file is out of the way: the next try makes the default store and the pass goes on to
    // the gateway.
    rig.configureGateway();
    ASSERT_TRUE(QFile::remove(rig.db.programFolder() + QStringLiteral("/RUZ_Odi.MDB")));
    rig.timers.advance(30000);
    EXPECT_TRUE(rig.d->dbConnected());
    EXPECT_TRUE(rig.d->gwLogon());
    EXPECT_TRUE(rig.d->tmrSend().isEnabled());
}

// A settings dialog confirmed from the menu starts the pass at once, the retry not waited for.
TEST(StartUp, DatabaseDialogFromTheMenuAfterADeclinedExitConnectsAtOnce) {
    DispatcherRig rig(sqlite());
    declineExitAtStartUp(rig);
    ASSERT_FALSE(rig.d->unloaded());
    rig.configureGateway();
    rig.host.dbDialog = [&] {
        rig.configureDatabase();
        return false;
    };
    rig.d->mnuDBSetting_Click();
    EXPECT_EQ(rig.d->tmrInit().interval(), 100);
    rig.timers.advance(100);
    EXPECT_TRUE(rig.d->dbConnected());
    EXPECT_TRUE(rig.d->gwLogon());
    EXPECT_TRUE(rig.d->tmrSend().isEnabled());
}

TEST(StartUp, ConfirmedDatabaseDialogTriesAgainInTheSamePass) {
    DispatcherRig rig(sqlite());
    blockDefaultStore(rig);
    rig.configureGateway();
    rig.host.dbDialog = [&] {
        rig.configureDatabase();
        return false;
    };
    rig.startUp();
    EXPECT_EQ(rig.host.lines.mid(0, 4),
              (QStringList{kConnecting, kConnectFailed, kConnecting, kConnected}));
    EXPECT_EQ(rig.host.dbDialogs, 1);
    EXPECT_TRUE(rig.d->tmrSend().isEnabled());
}

QString tablesCreatedLine(const QString& file) {
    return QStringLiteral("数据表不存在，已在") + file +
           QStringLiteral("中创建数据表MTSMS、MTSMS_HIS和MOSMS！");
}

// The first run on a machine without an Access driver: the default kind's file is the embedded
// store, made with its tables by the first connection; only the gateway is left to ask for. The
// Access kind's own statements then run there, the counter of today's incoming ones included.
TEST(StartUp, FirstRunConnectsToTheDefaultFileByItselfAndAsksOnlyForTheGateway) {
    DispatcherRig rig(sqlite());
    if (AccessFile::driverRegistered())
        GTEST_SKIP() << "an Access ODBC driver is registered here: the default kind uses it";
    rig.host.gwDialog = [&] {
        rig.configureGateway();
        return false;
    };
    rig.startUp();

    const QString file = rig.db.programFolder() + QStringLiteral("/RUZ_Odi.MDB");
    const QString logonLine = QStringLiteral("正在登录短信网关") +
                              QString::fromStdString(rig.sim.host()) + QStringLiteral("......");
    EXPECT_EQ(rig.host.lines,
              (QStringList{kConnecting, tablesCreatedLine(file), kConnected, logonLine, kLogonOk}));
    EXPECT_EQ(rig.host.dbDialogs, 0);
    EXPECT_EQ(rig.host.gwDialogs, 1);
    EXPECT_EQ(rig.d->dbType(), 0);
    ASSERT_TRUE(rig.d->tmrSend().isEnabled());

    Connection store(rig.db.programFolder());
    store.Open(QStringLiteral("Driver=SQLite3;Database=RUZ_Odi.MDB"));
    store.Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES ('13800000001','a')"));
    rig.sim.queueMO({"10657", "13900000000", "hi", "2026-05-20 09:59:58", "9001"});
    rig.sendTick();
    rig.pollIncoming();
    Recordset rs;
    rs.Open(QStringLiteral("SELECT CurrStatu FROM MTSMS"), store);
    EXPECT_EQ(rs.Field0().toInt(), 1);
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("1/0/1/0/1"));

    // The next connection finds the tables: no second line.
    const qsizetype mark = rig.host.lines.size();
    rig.host.dbDialog = [] { return false; };
    rig.d->mnuDBSetting_Click();
    rig.timers.advance(100);
    EXPECT_EQ(rig.linesSince(mark), (QStringList{kConnecting, kConnected}));
}

// The "Other" kind's SQLite file is an embedded store as well; a file with its tables, as every
// other test here starts from, logs nothing more.
TEST(StartUp, EmbeddedStoreWithoutTablesGetsThemAtTheFirstConnection) {
    DispatcherRig rig(sqlite());
    rig.configureDatabase(QStringLiteral("Driver=SQLite3;Database=fresh.db"));
    rig.configureGateway();
    rig.startUp();
    EXPECT_EQ(rig.host.lines.mid(0, 3),
              (QStringList{kConnecting,
                           tablesCreatedLine(rig.db.programFolder() + QStringLiteral("/fresh.db")),
                           kConnected}));
    EXPECT_TRUE(rig.d->tmrSend().isEnabled());
    rig.sendTick();
    EXPECT_FALSE(rig.host.lines.join(u'\n').contains(QStringLiteral("数据库操作失败")));
}

TEST(StartUp, ConfiguredButUnreachableRetriesEvery30SecondsWithoutDialog) {
    DispatcherRig rig(sqlite());
    rig.configureDatabase(QStringLiteral("Driver=SQLite3;Database=/nonexistent-folder/x/sms.db"));
    rig.configureGateway();
    rig.startUp();

    EXPECT_EQ(rig.host.lines, (QStringList{kConnecting, kConnectFailed}));
    EXPECT_EQ(rig.host.dbDialogs, 0);
    EXPECT_TRUE(rig.d->tmrInit().isEnabled());
    EXPECT_EQ(rig.d->tmrInit().interval(), 30000);
    EXPECT_FALSE(rig.d->tmrSend().isEnabled());
    // The driver's text goes to the diagnostics, never into the log.
    EXPECT_FALSE(rig.host.diagnostics.isEmpty());

    rig.timers.advance(29999);
    EXPECT_EQ(rig.host.lines.size(), 2);
    rig.timers.advance(1);
    EXPECT_EQ(rig.host.lines,
              (QStringList{kConnecting, kConnectFailed, kConnecting, kConnectFailed}));
    EXPECT_EQ(rig.host.dbDialogs, 0);
}

// A server lost after the station had connected is tried every 2 seconds, so that its return
// is noticed at once; only one try in 30 seconds shows its lines, as the designed retry did.
TEST(StartUp, AServerLostAndBackIsNoticedWithinTwoSeconds) {
    DispatcherRig rig(sqlite());
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/state");
    ASSERT_TRUE(QDir().mkpath(folder));
    rig.configureDatabase(QStringLiteral("Driver=SQLite3;Database=") + folder +
                          QStringLiteral("/sms.db"));
    rig.configureGateway();
    rig.startUp();
    ASSERT_TRUE(rig.d->dbConnected());
    // The store goes away, and the operator's confirmed settings drop the connection.
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".away")));
    rig.host.dbDialog = [] { return false; };
    const qsizetype mark = rig.host.lines.size();
    const qsizetype diagnostics = rig.host.diagnostics.size();
    rig.d->mnuDBSetting_Click();
    rig.timers.advance(100);
    ASSERT_FALSE(rig.d->dbConnected());
    EXPECT_EQ(rig.linesSince(mark), (QStringList{kConnecting, kConnectFailed}));
    EXPECT_EQ(rig.d->tmrInit().interval(), 2000);
    rig.timers.advance(26000); // quiet tries meanwhile
    EXPECT_EQ(rig.linesSince(mark).size(), 2);
    EXPECT_EQ(rig.host.diagnostics.size(), diagnostics + 1) << "the quiet tries say nothing";
    rig.timers.advance(4000); // 30 s after the first: one try shows its lines
    EXPECT_EQ(rig.linesSince(mark).size(), 4);
    ASSERT_TRUE(QDir().rename(folder + QStringLiteral(".away"), folder));
    rig.timers.advance(2000);
    EXPECT_TRUE(rig.d->dbConnected());
    EXPECT_TRUE(rig.d->tmrSend().isEnabled());
    // The return shows the designed pair of lines, though its try began quietly.
    const QStringList last = rig.linesSince(mark).mid(4);
    EXPECT_EQ(last.value(0), kConnecting);
    EXPECT_TRUE(last.contains(kConnected));
}

// Secrets stored under one key file and read under another read as empty. The operator is told
// which keys and which key file, not only that the connection string is empty, and no secret.
TEST(StartUp, SecretsOfAnotherKeyFileAreNamedInTheDiagnostics) {
    DispatcherRig rig(sqlite());
    rig.configureDatabase();
    rig.configureGateway();
    QTemporaryDir otherKeys;
    const QString otherKey = otherKeys.path() + QStringLiteral("/secret.key");
    qputenv("SMSCLIENT_KEY_FILE", otherKey.toUtf8());
    rig.startUp();
    EXPECT_EQ(rig.host.lines, (QStringList{kConnecting, kConnectFailed}));
    const QString db = rig.host.diagnostics.join(u'\n');
    EXPECT_TRUE(db.contains(QStringLiteral("Database.ConnectString"))) << db.toStdString();
    EXPECT_TRUE(db.contains(otherKey)) << db.toStdString();

    // With the database readable again (stored in clear, as an older file would), the gateway
    // password still is not: the log-on is not attempted, and the diagnostics name Gateway.PWD.
    rig.host.diagnostics.clear();
    rig.host.gwDialog = [] { return true; };
    rig.host.promptAnswer = false;
    ASSERT_TRUE(IniFile::write(rig.paths.iniFile, QStringLiteral("Database"),
                               QStringLiteral("ConnectString"), rig.db.connectionString()));
    rig.timers.advance(30000);
    ASSERT_TRUE(rig.d->dbConnected());
    EXPECT_FALSE(rig.host.lines.contains(kLogonFailed));
    EXPECT_EQ(rig.sim.requestCount(), 0u);
    EXPECT_EQ(rig.host.gwDialogs, 1);
    const QString gw = rig.host.diagnostics.join(u'\n');
    EXPECT_TRUE(gw.contains(QStringLiteral("Gateway.PWD"))) << gw.toStdString();
    EXPECT_FALSE(gw.contains(QStringLiteral("Database.ConnectString")));
    EXPECT_FALSE(gw.contains(QString::fromLatin1(DispatcherRig::Password)));
}

struct GatewayCase {
    const char* name;
    std::function<void(DispatcherRig&)> setup;
    bool attempted;                   // the log-on is announced and answered with the failure line
    bool dialogAtOnce;                // the gateway dialog opens in the same pass
    const char* diagnostic = nullptr; // a text the diagnostics must hold
};

class StartUpGateway : public ::testing::TestWithParam<GatewayCase> {};

TEST_P(StartUpGateway, FailureDecidesBetweenDialogAndRetry) {
    const GatewayCase& c = GetParam();
    DispatcherRig rig(sqlite());
    rig.configureDatabase();
    rig.configureGateway();
    c.setup(rig);
    rig.host.gwDialog = [] { return true; };
    rig.host.promptAnswer = false;
    rig.startUp();

    EXPECT_EQ(rig.host.lines.contains(kLogonFailed), c.attempted);
    // The reason goes to the diagnostics (never the password).
    const QString diag = rig.host.diagnostics.join(u'\n');
    EXPECT_EQ(diag.contains(QStringLiteral("gateway log-on to ")), c.attempted)
        << diag.toStdString();
    EXPECT_FALSE(diag.contains(QString::fromLatin1(DispatcherRig::Password)));
    EXPECT_EQ(rig.host.lines.filter(QStringLiteral("正在登录短信网关")).size(),
              c.attempted ? 1 : 0);
    if (!c.attempted) { // nothing, above all no account or password, goes anywhere
        EXPECT_EQ(rig.sim.requestCount(), 0u);
    }
    if (c.diagnostic) {
        EXPECT_TRUE(diag.contains(QString::fromUtf8(c.diagnostic))) << diag.toStdString();
    }
    EXPECT_FALSE(rig.d->gwLogon());
    EXPECT_FALSE(rig.d->tmrSend().isEnabled());
    if (c.dialogAtOnce) {
        EXPECT_EQ(rig.host.gwDialogs, 1);
        EXPECT_EQ(rig.host.prompts, QStringList{kExitQuestion});
        EXPECT_FALSE(rig.d->tmrInit().isEnabled());
    } else {
        EXPECT_EQ(rig.host.gwDialogs, 0);
        EXPECT_TRUE(rig.d->tmrInit().isEnabled());
        EXPECT_EQ(rig.d->tmrInit().interval(), 30000);
        // The retry skips the database step: the connection stays.
        const qsizetype mark = rig.host.lines.size();
        rig.timers.advance(30000);
        EXPECT_FALSE(rig.linesSince(mark).contains(kConnecting));
        EXPECT_TRUE(rig.linesSince(mark).contains(kLogonFailed));
    }
}

/** The gateway answers the log-on with this number. */
std::function<void(DispatcherRig&)> logonAnswers(const char* result) {
    return [result](DispatcherRig& r) {
        GatewaySimulator::Behaviour b;
        b.result = result;
        b.message = "密码错误";
        r.sim.setBehaviour(GatewaySimulator::Endpoint::Logon, b);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StartUpGateway,
    ::testing::Values(
        GatewayCase{"RefusedMinus5", logonAnswers("-5"), true, true},
        // -99..-1 is the account's fault: the dialog at once; -100 and below
        // is retried later.
        GatewayCase{"RefusedMinus99", logonAnswers("-99"), true, true},
        GatewayCase{"RefusedMinus100", logonAnswers("-100"), true, false},
        GatewayCase{"TransportFailure",
                    // Nothing listens on port 1: the request fails far below -100.
                    [](DispatcherRig& r) { r.configureGateway(QStringLiteral("127.0.0.1:1")); },
                    true, false},
        GatewayCase{"NoAccount",
                    [](DispatcherRig& r) {
                        r.setConfig(QStringLiteral("Gateway"), QStringLiteral("UID"), {});
                    },
                    false, true},
        // No host built into the program: an empty one is a missing setting.
        GatewayCase{"EmptyHost",
                    [](DispatcherRig& r) {
                        r.setConfig(QStringLiteral("Gateway"), QStringLiteral("Host"), {});
                    },
                    false, true},
        GatewayCase{"BlankHost",
                    [](DispatcherRig& r) {
                        r.setConfig(QStringLiteral("Gateway"), QStringLiteral("Host"),
                                    QStringLiteral("   "));
                    },
                    false, true},
        // Stored with another key file, the password would go out empty.
        GatewayCase{"PasswordOfAnotherKeyFile",
                    [](DispatcherRig& r) {
                        const QByteArray mine = qgetenv("SMSCLIENT_KEY_FILE");
                        QTemporaryDir other;
                        qputenv("SMSCLIENT_KEY_FILE",
                                (other.path() + QStringLiteral("/k")).toUtf8());
                        r.setConfig(QStringLiteral("Gateway"), QStringLiteral("PWD"),
                                    QStringLiteral("other-pw"));
                        qputenv("SMSCLIENT_KEY_FILE", mine);
                    },
                    false, true, "Gateway.PWD"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
