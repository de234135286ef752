// The reasons of failures in the window's log, right after the failure line, and in the gateway
// dialog that asks again after a refused log-on; the gateway's and libcurl's texts with the
// password masked.
#include "dialogs/frmGWSetting.h"
#include "station/FailureReason.h"
#include "tests/support/TestBackends.h"
#include "tests/window/WindowRig.h"
#include "window/frmMain.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(FailureReasonText, GatewayLogonMasksThePasswordWhereverItIsEchoed) {
    struct Case {
        QString text, password, reason;
    } cases[] = {
        {QStringLiteral("帐号或密码错误！"), QStringLiteral("s3cret-pw"),
         QStringLiteral("-2 帐号或密码错误！")},
        {QStringLiteral("bad account demo/s3cret-pw"), QStringLiteral("s3cret-pw"),
         QStringLiteral("-2 bad account demo/***")},
        {QStringLiteral("GET /Logon?UID=demo&PWD=s3cret-pw&x=1 refused"), QStringLiteral("other"),
         QStringLiteral("-2 GET /Logon?UID=demo&PWD=***")},
        // A short password would hit the code and the words: left, the query form still masked.
        {QStringLiteral("-2 帐号或密码错误！"), QStringLiteral("2"),
         QStringLiteral("-2 -2 帐号或密码错误！")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FailureReason::gatewayLogon(-2, c.text, c.password), c.reason)
            << qPrintable(c.text);
}

/** The log box's lines without their time stamps. */
QStringList logLines(const frmMain& w) {
    QStringList lines;
    for (const QString& line : w.txtLog->toPlainText().split(u'\n'))
        lines << line.mid(line.indexOf(u'\uFF1A') + 1);
    return lines;
}

/** The line after the last `failure` line; empty when there is none. */
QString reasonAfter(const frmMain& w, const QString& failure) {
    const QStringList lines = logLines(w);
    const qsizetype at = lines.lastIndexOf(failure);
    return at >= 0 && at + 1 < lines.size() ? lines[at + 1] : QString();
}

class WindowReasons : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.sim.start());
        rig.configureStore();
        rig.configureAccount();
    }
    WindowRig rig;
};

TEST_F(WindowReasons, WrongPasswordShowsTheGatewaysTextInTheLogAndInTheDialogAskingAgain) {
    rig.setConfig(QStringLiteral("Gateway"), QStringLiteral("PWD"),
                  QStringLiteral("wrong-password"));
    frmMain w(rig.paths, rig.clock, rig.timers);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QString refusal, logWhenAsked;
    int designedHeight = 0, height = 0, fieldsTop = 0;
    WindowRig::answerNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<frmGWSetting*>(modal);
        ASSERT_NE(dialog, nullptr);
        logWhenAsked = w.txtLog->toPlainText();
        ASSERT_NE(dialog->lblRefusal, nullptr);
        refusal = dialog->lblRefusal->text();
        height = dialog->height();
        fieldsTop = dialog->fraSetting->y();
        designedHeight = frmGWSetting(rig.paths).height();
        // The reason sits above the fields, all of it in view.
        EXPECT_LE(dialog->lblRefusal->geometry().bottom(), fieldsTop);
        EXPECT_GE(dialog->lblRefusal->height(),
                  dialog->lblRefusal->heightForWidth(dialog->lblRefusal->width()));
        const QString shot = testOutputDir() + QStringLiteral("/gateway-refusal.png");
        dialog->grab().save(shot);
        dialog->txtGW_PWD->setText(QStringLiteral("demo-pw"));
        // The next dialog, if any, would show no refusal: it was shown once.
        dialog->cmdYES->click();
    });
    rig.timers.advance(100);
    EXPECT_EQ(refusal, QStringLiteral("-2 帐号或密码错误！"));
    EXPECT_FALSE(logWhenAsked.contains(QStringLiteral("wrong-password")));
    EXPECT_TRUE(logWhenAsked.endsWith(QStringLiteral("：-2 帐号或密码错误！")))
        << qPrintable(logWhenAsked.right(200));
    EXPECT_EQ(reasonAfter(w, QStringLiteral("短信网关登录失败!")),
              QStringLiteral("-2 帐号或密码错误！"));
    EXPECT_GT(height, designedHeight);
    EXPECT_GT(fieldsTop, 0);
    EXPECT_TRUE(logLines(w).contains(QStringLiteral("短信网关已登录!")));
    // A dialog opened later from the menu asks with no old refusal in it.
    frmGWSetting later(rig.paths);
    EXPECT_EQ(later.lblRefusal, nullptr);
    EXPECT_EQ(later.height(), designedHeight);
    w.requestClose(2);
}

// A password stored with another key file stops the log-on before any request: the reason,
// said only on standard error so far, is in the log and above the dialog's fields.
TEST_F(WindowReasons, PasswordOfAnotherKeyFileIsSaidInTheLogAndTheDialog) {
    {
        QTemporaryDir other;
        const ScopedEnv otherKey("SMSCLIENT_KEY_FILE", other.filePath(QStringLiteral("k")));
        rig.setConfig(QStringLiteral("Gateway"), QStringLiteral("PWD"), QStringLiteral("other-pw"));
    }
    frmMain w(rig.paths, rig.clock, rig.timers);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QString shown, logWhenAsked;
    WindowRig::answerNextModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<frmGWSetting*>(modal);
        ASSERT_NE(dialog, nullptr);
        logWhenAsked = w.txtLog->toPlainText();
        ASSERT_NE(dialog->lblRefusal, nullptr);
        shown = dialog->lblRefusal->text();
        dialog->txtGW_PWD->setText(QStringLiteral("demo-pw"));
        dialog->cmdYES->click();
    });
    rig.timers.advance(100);
    EXPECT_TRUE(shown.contains(QStringLiteral("cannot be unprotected with the key file")))
        << qPrintable(shown);
    EXPECT_TRUE(logWhenAsked.endsWith(u'\uFF1A' + shown)) << qPrintable(logWhenAsked.right(300));
    QFile file(w.activityFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(shown));
    EXPECT_FALSE(logWhenAsked.contains(QStringLiteral("other-pw")));
    EXPECT_TRUE(logLines(w).contains(QStringLiteral("短信网关已登录!")));
    w.requestClose(2);
}

// The gateway's text with a tab in it: the box shows a space, the file keeps the text as it was.
TEST_F(WindowReasons, ATabInTheGatewaysTextShowsAsASpaceInTheBox) {
    rig.setConfig(QStringLiteral("Gateway"), QStringLiteral("PWD"),
                  QStringLiteral("wrong-password"));
    GatewaySimulator::Behaviour refused;
    refused.result = "-2";
    refused.message = "帐号\t或密码错误！";
    rig.sim.setBehaviour(GatewaySimulator::Endpoint::Logon, refused);
    frmMain w(rig.paths, rig.clock, rig.timers);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    WindowRig::answerNextModal([&](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    WindowRig::answerNextModal([&](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    rig.timers.advance(100);
    EXPECT_EQ(reasonAfter(w, QStringLiteral("短信网关登录失败!")),
              QStringLiteral("-2 帐号 或密码错误！"));
    QFile file(w.activityFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(file.readAll()).contains(QStringLiteral("-2 帐号\t或密码错误！")));
    w.requestClose(2);
}

TEST_F(WindowReasons, UnreachableGatewayAndUnopenableStoreShowLibcurlsAndTheDriversText) {
    const quint16 closedPort = WindowRig::closedPort();
    ASSERT_NE(closedPort, 0);
    rig.configureGateway(QStringLiteral("127.0.0.1:%1").arg(closedPort));
    {
        frmMain w(rig.paths, rig.clock, rig.timers);
        w.show();
        rig.timers.advance(100);
        const QString reason = reasonAfter(w, QStringLiteral("短信网关登录失败!"));
        EXPECT_TRUE(reason.startsWith(QStringLiteral("-1"))) << qPrintable(reason);
        EXPECT_TRUE(reason.contains(QStringLiteral("onnect"), Qt::CaseInsensitive))
            << qPrintable(reason);
        EXPECT_FALSE(reason.contains(QStringLiteral("demo-pw")));
        w.grab().save(testOutputDir() + QStringLiteral("/reason-unreachable.png"));
        w.requestClose(2);
    }
    // Even root cannot make a database file under /proc.
    rig.setConfig(QStringLiteral("Database"), QStringLiteral("ConnectString"),
                  QStringLiteral("Driver=SQLite3;Database=/proc/self/sms.db"));
    frmMain w(rig.paths, rig.clock, rig.timers);
    w.show();
    rig.timers.advance(100);
    const QString reason = reasonAfter(w, QStringLiteral("数据库连接失败！"));
    EXPECT_FALSE(reason.isEmpty()) << qPrintable(w.txtLog->toPlainText());
    EXPECT_NE(reason, QStringLiteral("数据库连接失败！"));
    w.grab().save(testOutputDir() + QStringLiteral("/reason-store.png"));
    w.requestClose(2);
}

} // namespace
