// Where the window keeps its settings when no --config is given, and the first start of a user
// whose executable sits in a folder that user cannot write: the settings, the store and the lock
// go to the user's config folder, and the first run goes as it does beside the executable.
#include "window/WindowSettingsPlace.h"

#include "dialogs/frmGWSetting.h"
#include "store/Connection.h"
#include "store/Recordset.h"
#include "store/coConfig.h"
#include "tests/support/AccessFixture.h"
#include "tests/support/TestBackends.h"
#include "tests/window/WindowRig.h"
#include "window/frmMain.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// No Access ODBC driver, whatever this machine has: the Linux first run. Before any ODBC call.
const AccessFixture::DriverList noDrivers{QByteArray()};

// Even root cannot make a file here, unlike in a folder that only lacks the permission bits.
const QString kUnwritableExecutable = QStringLiteral("/proc/self/smsclient");

TEST(WindowSettingsPlace, ChoosesTheFileAsTheCommandLineAndTheFoldersAllow) {
    QTemporaryDir home;
    const QString exeFolder = home.path() + QStringLiteral("/opt/bin");
    const QString xdg = home.path() + QStringLiteral("/xdg");
    const ScopedEnv homeEnv("HOME", home.path());
    const ProgramPaths given =
        ProgramPaths::fromConfigFile(home.path() + QStringLiteral("/given/station.ini"));
    struct Case {
        const char* what;
        bool configGiven;
        bool writable;
        QString xdgConfigHome; // null: unset
        QString iniFile;
    } cases[] = {
        {"--config wins over everything", true, false, xdg, given.iniFile},
        {"a portable copy keeps its file beside the executable", false, true, xdg,
         exeFolder + QStringLiteral("/smsclient.ini")},
        {"an installed program uses the XDG config folder", false, false, xdg,
         xdg + QStringLiteral("/smsclient/smsclient.ini")},
        {"without XDG_CONFIG_HOME, ~/.config", false, false, QString(),
         home.path() + QStringLiteral("/.config/smsclient/smsclient.ini")},
        {"a relative XDG_CONFIG_HOME is ignored", false, false, QStringLiteral("rel/cfg"),
         home.path() + QStringLiteral("/.config/smsclient/smsclient.ini")},
    };
    for (const Case& c : cases) {
        const ScopedEnv xdgEnv("XDG_CONFIG_HOME", c.xdgConfigHome);
        QStringList asked;
        const ProgramPaths p =
            windowProgramPaths(c.configGiven, given, exeFolder + QStringLiteral("/smsclient"),
                               [&](const QString& folder) {
                                   asked << folder;
                                   return c.writable;
                               });
        EXPECT_EQ(p.iniFile, c.iniFile) << c.what;
        // Relative store files resolve against the folder of the file in use.
        EXPECT_EQ(p.programFolder, QFileInfo(c.iniFile).absolutePath()) << c.what;
        EXPECT_EQ(asked, c.configGiven ? QStringList() : QStringList{exeFolder}) << c.what;
        if (!c.configGiven && !c.writable) {
            EXPECT_TRUE(QDir(p.programFolder).exists()) << c.what;
            // The owner only: group and others get nothing.
            EXPECT_EQ(QFileInfo(p.programFolder).permissions() & 0x7077,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
                << c.what;
        }
    }
}

TEST(WindowSettingsPlace, WritabilityIsTriedNotReadFromThePermissionBits) {
    QTemporaryDir dir;
    EXPECT_TRUE(ProgramPaths::canWriteIn(dir.path()));
    EXPECT_TRUE(QDir(dir.path())
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty())
        << "the probe must not stay behind";
    EXPECT_FALSE(ProgramPaths::canWriteIn(QFileInfo(kUnwritableExecutable).absolutePath()));
    EXPECT_FALSE(ProgramPaths::canWriteIn(dir.path() + QStringLiteral("/missing")));

    QTemporaryDir xdg;
    const ScopedEnv xdgEnv("XDG_CONFIG_HOME", xdg.path());
    EXPECT_EQ(windowProgramPaths(false, {}, kUnwritableExecutable).iniFile,
              xdg.path() + QStringLiteral("/smsclient/smsclient.ini"));
    EXPECT_EQ(windowProgramPaths(false, {}, dir.path() + QStringLiteral("/smsclient")).iniFile,
              dir.path() + QStringLiteral("/smsclient.ini"));
}

TEST(WindowSettingsPlace, FirstStartOfAnOrdinaryUserReachesTheGatewayDialogAndSends) {
    QTemporaryDir xdg;
    const ScopedEnv xdgEnv("XDG_CONFIG_HOME", xdg.path() + QStringLiteral("/config"));
    WindowRig rig; // the key file, the simulator, the clock and the timers
    ASSERT_TRUE(rig.sim.start());

    const ProgramPaths paths = windowProgramPaths(false, {}, kUnwritableExecutable);
    const QString folder = xdg.path() + QStringLiteral("/config/smsclient");
    ASSERT_EQ(paths.programFolder, folder);

    frmMain w(paths, rig.clock, rig.timers);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    int gatewayDialogs = 0;
    WindowRig::answerNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<frmGWSetting*>(modal);
        ASSERT_NE(dialog, nullptr) << qPrintable(modal->windowTitle());
        ++gatewayDialogs;
        dialog->txtGW_Host->setText(QString::fromStdString(rig.sim.host()));
        dialog->txtGW_UID->setText(QStringLiteral("demo"));
        dialog->txtGW_PWD->setText(QStringLiteral("demo-pw"));
        dialog->cmdYES->click();
    });
    rig.timers.advance(100); // the start-up pass: the store, then the gateway dialog
    EXPECT_EQ(gatewayDialogs, 1);
    const QString log = w.txtLog->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral("数据库已连接!"))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("短信网关已登录!"))) << qPrintable(log);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/smsclient.ini")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/RUZ_Odi.MDB")));
    EXPECT_EQ(coConfig(paths).LocalConfig(QStringLiteral("UID"), QStringLiteral("Gateway")),
              QStringLiteral("demo"));

    Connection store(folder);
    store.Open(QStringLiteral("Driver=SQLite3;Database=RUZ_Odi.MDB"));
    store.Execute(QStringLiteral(
        "INSERT INTO MTSMS (DesAddr,Content) VALUES ('13800000001','a'),('13800000002','b')"));
    rig.timers.advance(500);
    QCoreApplication::processEvents();
    Recordset rs;
    rs.Open(QStringLiteral("SELECT COUNT(*) FROM MTSMS WHERE CurrStatu=1 AND SvrID>0"), store);
    EXPECT_EQ(rs.Field0().toInt(), 2) << qPrintable(w.txtLog->toPlainText());
    rs.Close();
    QDir().mkpath(testOutputDir());
    w.grab().save(testOutputDir() + QStringLiteral("/first-start-xdg.png"));
    w.requestClose(2);
}

} // namespace
