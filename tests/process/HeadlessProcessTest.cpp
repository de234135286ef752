// The smsclient binary run headless as its own process, against the simulator and SQLite.
#include "spool/Spool.h"
#include "store/Recordset.h"
#include "store/coConfig.h"
#include "tests/process/StationProcess.h"
#include "tests/support/AccessFixture.h"
#include "tests/support/StationProcessFixture.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestDatabase.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

class Headless : public StationProcessFixture {
protected:
    void start(const QStringList& extra = {}) {
        ASSERT_TRUE(startStation(proc, paths.iniFile, extra));
    }
    int scalar(const QString& sql) { return db.scalar(sql).toInt(); }

    OwnKeyFile keys;
};

TEST_F(Headless, SendsStoresAndStopsOnSigtermWithTheGatewayLoggedOff) {
    configureAll();
    Connection& c = db.connection();
    c.Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES ('13800000001','one'),"
                             "('13800000002','two')"));
    sim.queueMO({"10657", "13900000009", "it's \\ here", "2026-05-20 10:00:00", "321"});
    start();

    ASSERT_TRUE(waitFor(
        [&] {
            return scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=1")) == 2 &&
                   scalar(QStringLiteral("SELECT Count(*) FROM MOSMS")) == 1;
        },
        30000))
        << out.toStdString() << err.toStdString();
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Content FROM MOSMS")).toString(),
              QStringLiteral("it's \\ here"));
    ASSERT_TRUE(waitFor([&] { return out.contains(QStringLiteral("的上行短信！")); }, 10000));

    ::kill(static_cast<pid_t>(proc.processId()), SIGTERM);
    // A shutdown: no question, settings written back, gateway logged off, within a second.
    ASSERT_TRUE(proc.waitForFinished(1000));
    out += QString::fromUtf8(proc.readAllStandardOutput());
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc.exitCode(), 0);
    EXPECT_TRUE(sim.activeSessions().empty());
    bool loggedOut = false;
    for (const auto& r : sim.requests())
        loggedOut = loggedOut || r.endpoint == GatewaySimulator::Endpoint::Logout;
    EXPECT_TRUE(loggedOut);
    EXPECT_EQ(coConfig(paths).LocalConfig(QStringLiteral("LogStyle"), {}), QStringLiteral("0"));

    // Log lines on standard output, in the window's format.
    const QRegularExpression stamped(QStringLiteral("^\\d\\d-\\d\\d \\d\\d:\\d\\d："));
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& l : lines)
        EXPECT_TRUE(stamped.match(l).hasMatch()) << l.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("数据库已连接!")));
    EXPECT_TRUE(out.contains(QStringLiteral("提交短信到短信网关；手机号码：13800000001；返回：")));
    EXPECT_TRUE(out.contains(QStringLiteral("10657端口收到来自13900000009的上行短信！")));
}

// An https gateway from the settings: Host in the https form, and CAFile naming the private
// authority beside the settings file. The password shows nowhere but in the requests.
TEST_F(Headless, HttpsGatewayWithCAFileBesideTheSettingsSendsAndReceives) {
    const TestCertificates certs = TestCertificates::make(keys.dir.path());
    ASSERT_TRUE(certs.error.isEmpty()) << certs.error.toStdString();
    ASSERT_TRUE(QFile::copy(certs.authority, paths.programFolder + QStringLiteral("/gw-ca.pem")));
    sim.stop();
    ASSERT_TRUE(sim.useTls(certs.serverCert.toStdString(), certs.serverKey.toStdString()));
    ASSERT_TRUE(sim.start());
    QStringList simLog;
    std::mutex logMutex;
    sim.setLogSink([&](const std::string& line) {
        std::lock_guard lock(logMutex);
        simLog << QString::fromStdString(line);
    });
    configureAll();
    ASSERT_TRUE(QString::fromStdString(sim.host()).startsWith(QStringLiteral("https://")));
    set("Gateway", "CAFile", QStringLiteral("gw-ca.pem"));
    db.connection().Execute(
        QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES ('13800000001','one')"));
    sim.queueMO({"10657", "13900000009", "over tls", "2026-05-20 10:00:00", "321"});
    start();
    ASSERT_TRUE(waitFor(
        [&] {
            return scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=1")) == 1 &&
                   scalar(QStringLiteral("SELECT Count(*) FROM MOSMS")) == 1;
        },
        30000))
        << out.toStdString() << err.toStdString();
    ::kill(static_cast<pid_t>(proc.processId()), SIGTERM);
    ASSERT_TRUE(proc.waitForFinished(5000));
    out += QString::fromUtf8(proc.readAllStandardOutput());
    err += QString::fromUtf8(proc.readAllStandardError());
    EXPECT_TRUE(sim.activeSessions().empty());
    EXPECT_TRUE(out.contains(QStringLiteral("短信网关已登录!")));
    std::lock_guard lock(logMutex);
    for (const QString& text : simLog + QStringList{out, err})
        EXPECT_FALSE(text.contains(QStringLiteral("demo-pw"))) << text.toStdString();
}

// Without the authority the log-on fails on the certificate: the operator is told so on standard
// error, the service keeps trying, and nothing has been sent.
TEST_F(Headless, HttpsGatewayOfAnUnknownAuthoritySendsNothingAndSaysWhy) {
    const TestCertificates certs = TestCertificates::make(keys.dir.path());
    ASSERT_TRUE(certs.error.isEmpty()) << certs.error.toStdString();
    sim.stop();
    ASSERT_TRUE(sim.useTls(certs.serverCert.toStdString(), certs.serverKey.toStdString()));
    ASSERT_TRUE(sim.start());
    configureAll();
    db.connection().Execute(
        QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES ('13800000001','one')"));
    start();
    // The log lines reach standard output from their writer a few milliseconds after the
    // diagnostic, which goes straight to standard error.
    ASSERT_TRUE(waitFor(
        [&] {
            return err.contains(QStringLiteral("certificate")) &&
                   out.contains(QStringLiteral("短信网关登录失败!"));
        },
        30000))
        << out.toStdString() << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("-100060"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("demo-pw")));
    EXPECT_EQ(sim.requestCount(), 0u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=0")), 1);
    // A certificate problem is retried later, not taken for a refused account.
    EXPECT_EQ(proc.state(), QProcess::Running);
}

// A second service on the same settings file would share its spool and lock with the first. It
// refuses to start instead; the first keeps sending, and once it is gone (even killed) a new one
// starts.
TEST_F(Headless, SecondServiceOnTheSameSettingsRefusesToStart) {
    configureAll();
    start();
    ASSERT_TRUE(waitFor([&] { return out.contains(QStringLiteral("短信网关已登录!")); }, 30000))
        << out.toStdString() << err.toStdString();

    QProcess second;
    startStation(second, paths.iniFile);
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 4);
    const QString secondErr = QString::fromUtf8(second.readAllStandardError());
    EXPECT_TRUE(secondErr.contains(QStringLiteral("already running"))) << secondErr.toStdString();
    // Several stations on one database are safe; the remedy is a settings file per station.
    EXPECT_TRUE(secondErr.contains(QStringLiteral("its own settings file")))
        << secondErr.toStdString();
    EXPECT_TRUE(secondErr.contains(QString::number(proc.processId()))) << secondErr.toStdString();
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty());

    db.connection().Execute(
        QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES ('13800000001','one')"));
    ASSERT_TRUE(waitFor(
        [&] { return scalar(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=1")) == 1; },
        30000));

    proc.kill();
    ASSERT_TRUE(proc.waitForFinished(5000));
    out.clear();
    start();
    EXPECT_TRUE(waitFor([&] { return out.contains(QStringLiteral("短信网关已登录!")); }, 30000))
        << out.toStdString() << err.toStdString();
}

// Started with umask 000, the station still makes its lock file writable by itself alone.
TEST_F(Headless, LockFileIs0644WhateverTheUmask) {
    configureAll();
    const mode_t oldMask = ::umask(0);
    start();
    ::umask(oldMask);
    ASSERT_TRUE(waitFor([&] { return out.contains(QStringLiteral("短信网关已登录!")); }, 30000))
        << out.toStdString() << err.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(paths.iniFile + QStringLiteral(".lock")).constData(), &st),
              0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The first run on a fresh folder: only the gateway is set. The default kind's file becomes the
// embedded store with its tables, said in one log line, and rows put into it are sent.
TEST_F(Headless, FirstRunMakesTheDefaultFileAndSendsFromIt) {
    set("Gateway", "Host", QString::fromStdString(sim.host()));
    set("Gateway", "UID", QStringLiteral("demo"));
    set("Gateway", "PWD", QStringLiteral("demo-pw"));
    // No Access driver for the service, whatever this machine has.
    const AccessFixture::DriverList noDrivers{QByteArray(), false};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ODBCSYSINI"), noDrivers.folder());
    env.insert(QStringLiteral("ODBCINSTINI"), QStringLiteral("odbcinst.ini"));
    proc.setProcessEnvironment(env);
    start();
    const QString file = paths.programFolder + QStringLiteral("/RUZ_Odi.MDB");
    ASSERT_TRUE(waitFor([&] { return out.contains(QStringLiteral("短信网关已登录!")); }, 30000))
        << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("数据表不存在，已在") + file +
                             QStringLiteral("中创建数据表MTSMS、MTSMS_HIS和MOSMS！")))
        << out.toStdString();
    Connection store(paths.programFolder);
    store.Open(QStringLiteral("Driver=SQLite3;Database=RUZ_Odi.MDB"));
    store.Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES ('13800000001','a')"));
    const auto sent = [&] {
        Recordset rs;
        rs.Open(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=1"), store);
        return rs.Field0().toInt() == 1;
    };
    EXPECT_TRUE(waitFor(sent, 30000)) << out.toStdString() << err.toStdString();
    EXPECT_EQ(out.count(QStringLiteral("数据表不存在")), 1);
}

struct NeedsCase {
    const char* name;
    bool database;  // configure the database
    bool goodLogon; // give the right password
    const char* mentioned;
};

class HeadlessNeedsSettings : public Headless, public ::testing::WithParamInterface<NeedsCase> {};

TEST_P(HeadlessNeedsSettings, NamesTheFileAndKeysAndExitsNonZero) {
    const NeedsCase& c = GetParam();
    if (c.database) {
        configureAll();
        if (!c.goodLogon)
            set("Gateway", "PWD", QStringLiteral("wrong"));
    } else {
        // The default kind's file cannot open: a real Access file, and no Access driver.
        ASSERT_TRUE(AccessFixture::write(paths.programFolder + QStringLiteral("/RUZ_Odi.MDB"),
                                         AccessFixture::jetHeader()));
    }
    start();
    ASSERT_TRUE(proc.waitForFinished(30000));
    err = QString::fromUtf8(proc.readAllStandardError());
    EXPECT_EQ(proc.exitCode(), 3);
    EXPECT_TRUE(err.contains(paths.iniFile)) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromUtf8(c.mentioned))) << err.toStdString();
    // Set with another key file, a protected value would stay unreadable to this station.
    EXPECT_TRUE(err.contains(QStringLiteral("SMSCLIENT_KEY_FILE=") + keys.dir.path()))
        << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("demo-pw")));
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadlessNeedsSettings,
                         ::testing::Values(NeedsCase{"NoDatabase", false, false, "[Database]"},
                                           NeedsCase{"RefusedAccount", true, false, "[Gateway]"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Gateway settings the station cannot use end it before any request (status 3), saying why: an
// empty host (none is built in) and a password stored with another key file (it would go out
// empty).
TEST_F(Headless, UnusableGatewaySettingsEndItBeforeAnyRequest) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* says;
    };
    const Case cases[] = {
        {"EmptyHost", [&] { set("Gateway", "Host", QString()); }, "[Gateway]"},
        {"PasswordOfAnotherKeyFile",
         [&] {
             QTemporaryDir other;
             const QByteArray mine = qgetenv("SMSCLIENT_KEY_FILE");
             qputenv("SMSCLIENT_KEY_FILE", (other.path() + QStringLiteral("/k")).toUtf8());
             set("Gateway", "PWD", QStringLiteral("other-pw"));
             qputenv("SMSCLIENT_KEY_FILE", mine);
         },
         "Gateway.PWD in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configureAll();
        c.spoil();
        const std::size_t before = sim.requestCount();
        start();
        ASSERT_TRUE(proc.waitForFinished(30000));
        const QString perr = QString::fromUtf8(proc.readAllStandardError());
        EXPECT_EQ(proc.exitCode(), 3) << perr.toStdString();
        EXPECT_TRUE(perr.contains(QString::fromUtf8(c.says))) << perr.toStdString();
        EXPECT_EQ(sim.requestCount(), before);
    }
}

struct IrregularCase {
    const char* name;
    const char* file; ///< "ini", "key" or "spool"
    const char* kind; ///< "fifo", "folder" or "device"
    bool set;         ///< --set rather than --headless
};

class HeadlessIrregularFile : public Headless,
                              public ::testing::WithParamInterface<IrregularCase> {};

// A settings, key or spool file that is not a regular file is refused at once with status 5 and
// a line naming it; nothing waits on a FIFO (it hung the station and --set without a word).
TEST_P(HeadlessIrregularFile, IsRefusedAtOnceWithStatus5NamingIt) {
    const IrregularCase& c = GetParam();
    const QString file = QByteArray(c.file) == "ini"   ? paths.iniFile
                         : QByteArray(c.file) == "key" ? keys.path()
                                                       : Spool::fileFor(paths.iniFile);
    if (QByteArray(c.file) != "ini")
        configureAll();
    QFile::remove(file);
    const QByteArray name = QFile::encodeName(file);
    if (QByteArray(c.kind) == "fifo")
        ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
    else if (QByteArray(c.kind) == "folder")
        ASSERT_EQ(::mkdir(name.constData(), 0700), 0);
    else if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes a device node";
    else // a device of its own (null), never a link to the system's: a fault would replace it
        ASSERT_EQ(::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
    QProcess p;
    p.setProgram(QStringLiteral(SMSCLIENT_BINARY));
    p.setArguments(c.set ? QStringList{QStringLiteral("--config"), paths.iniFile,
                                       QStringLiteral("--set"), QStringLiteral("Gateway.UID=x")}
                         : QStringList{QStringLiteral("--headless"), QStringLiteral("--config"),
                                       paths.iniFile});
    p.start();
    ASSERT_TRUE(p.waitForStarted(10000));
    p.closeWriteChannel();
    const bool ended = p.waitForFinished(5000);
    if (!ended) {
        p.kill();
        p.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "still running after 5 s";
    const QString perr = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 5) << perr.toStdString();
    EXPECT_TRUE(perr.contains(file + QStringLiteral(" is "))) << perr.toStdString();
    EXPECT_EQ(sim.requestCount(), 0u);
    // Put back as found, so the temporary folder can go.
    if (QByteArray(c.kind) == "folder")
        ::rmdir(name.constData());
    else
        ::unlink(name.constData());
}

INSTANTIATE_TEST_SUITE_P(Cases, HeadlessIrregularFile,
                         ::testing::Values(IrregularCase{"SettingsFifo", "ini", "fifo", false},
                                           IrregularCase{"SettingsFifoSet", "ini", "fifo", true},
                                           IrregularCase{"SettingsFolder", "ini", "folder", false},
                                           IrregularCase{"SettingsDevice", "ini", "device", true},
                                           IrregularCase{"KeyFifo", "key", "fifo", false},
                                           IrregularCase{"KeyFifoSet", "key", "fifo", true},
                                           IrregularCase{"SpoolFifo", "spool", "fifo", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A settings file reached through a symbolic link is a regular file: it is read, and written
// in the file the link names, the link kept.
TEST_F(Headless, SettingsThroughASymbolicLinkAreWrittenWhereTheLinkPoints) {
    QTemporaryDir elsewhere;
    const QString real = elsewhere.path() + QStringLiteral("/real.ini");
    QFile::remove(paths.iniFile);
    {
        QFile f(real);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Gateway]\nHost=gw.example\n");
    }
    ASSERT_EQ(::symlink(QFile::encodeName(real).constData(),
                        QFile::encodeName(paths.iniFile).constData()),
              0);
    QProcess p;
    p.setProgram(QStringLiteral(SMSCLIENT_BINARY));
    p.setArguments({QStringLiteral("--config"), paths.iniFile, QStringLiteral("--set"),
                    QStringLiteral("Gateway.UID=demo")});
    p.start();
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo(paths.iniFile).isSymLink());
    QFile f(real);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("Host=gw.example")) << text.toStdString();
    EXPECT_TRUE(text.contains("UID=demo")) << text.toStdString();
    ::unlink(QFile::encodeName(paths.iniFile).constData());
}

TEST_F(Headless, SetStoresThePasswordProtectedFromStandardInput) {
    QProcess set;
    set.setProgram(QStringLiteral(SMSCLIENT_BINARY));
    set.setArguments({QStringLiteral("--config"), paths.iniFile, QStringLiteral("--set"),
                      QStringLiteral("Gateway.UID=demo"), QStringLiteral("--set"),
                      QStringLiteral("Gateway.PWD")});
    set.start();
    ASSERT_TRUE(set.waitForStarted(10000));
    set.write("s3cret-pw\n");
    set.closeWriteChannel();
    ASSERT_TRUE(set.waitForFinished(10000));
    EXPECT_EQ(set.exitCode(), 0) << set.readAllStandardError().toStdString();
    EXPECT_EQ(coConfig(paths).LocalConfig(QStringLiteral("PWD"), QStringLiteral("Gateway")),
              QStringLiteral("s3cret-pw"));
    QFile ini(paths.iniFile);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains("s3cret-pw"));

    set.setArguments({QStringLiteral("--config"), paths.iniFile, QStringLiteral("--set"),
                      QStringLiteral("Gateway.Colour=red")});
    set.start();
    ASSERT_TRUE(set.waitForFinished(10000));
    EXPECT_EQ(set.exitCode(), 2);
}

// "--config $INI" with INI unset: a wrong command line, not settings and a store in "/".
TEST_F(Headless, AnEmptySettingsFileNameIsAWrongCommandLine) {
    QProcess p;
    p.setProgram(QStringLiteral(SMSCLIENT_BINARY));
    p.setWorkingDirectory(paths.programFolder);
    p.setArguments({QStringLiteral("--config"), QString(), QStringLiteral("--set"),
                    QStringLiteral("Gateway.UID=demo")});
    p.start();
    ASSERT_TRUE(p.waitForFinished(10000));
    const QString perr = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 2) << perr.toStdString();
    EXPECT_TRUE(perr.contains(QStringLiteral("--config needs a file name"))) << perr.toStdString();
}

struct RefusedSetCase {
    const char* name;
    QStringList items;
    QByteArray input; ///< standard input, closed after it
    const char* mentioned;
};

class HeadlessRefusedSet : public Headless, public ::testing::WithParamInterface<RefusedSetCase> {};

// A refused --set writes nothing, not even the items before the refused one: above all no
// stored password is emptied because standard input ran out.
TEST_P(HeadlessRefusedSet, WritesNothingAndSaysWhy) {
    const RefusedSetCase& c = GetParam();
    set("Gateway", "UID", QStringLiteral("demo"));
    set("Gateway", "PWD", QStringLiteral("demo-pw"));
    set("Database", "PWD", QStringLiteral("db-pw"));
    QFile ini(paths.iniFile);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray before = ini.readAll();
    ini.close();

    QProcess p;
    p.setProgram(QStringLiteral(SMSCLIENT_BINARY));
    QStringList args{QStringLiteral("--config"), paths.iniFile};
    for (const QString& item : c.items)
        args << QStringLiteral("--set") << item;
    p.setArguments(args);
    p.start();
    ASSERT_TRUE(p.waitForStarted(10000));
    p.write(c.input);
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(10000));
    const QString perr = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 2) << perr.toStdString();
    EXPECT_TRUE(perr.contains(QString::fromUtf8(c.mentioned))) << perr.toStdString();
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), before);
    EXPECT_FALSE(perr.contains(QStringLiteral("pw-from-stdin")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessRefusedSet,
    ::testing::Values(
        RefusedSetCase{"NoInputForPassword", {QStringLiteral("Gateway.PWD")}, {}, "Gateway.PWD"},
        RefusedSetCase{"InputForOnlyOneOfTwo",
                       {QStringLiteral("Gateway.PWD"), QStringLiteral("Database.PWD")},
                       "pw-from-stdin\n",
                       "Database.PWD"},
        RefusedSetCase{"UnknownKeyAfterAGoodOne",
                       {QStringLiteral("Gateway.UID=other"), QStringLiteral("Gateway.Colour=red")},
                       {},
                       "Gateway.Colour"},
        // No gateway is built in: an empty host is refused, typed or read from standard input.
        RefusedSetCase{"EmptyHost", {QStringLiteral("Gateway.Host=")}, {}, "Gateway.Host"},
        RefusedSetCase{
            "EmptyHostFromInput", {QStringLiteral("Gateway.Host")}, "\n", "Gateway.Host"},
        RefusedSetCase{"ClearValueTooLongToReadBack",
                       {QStringLiteral("Gateway.UID=") + QString(256, u'u')},
                       {},
                       "255 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
