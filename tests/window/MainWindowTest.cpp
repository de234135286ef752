// The main window offscreen: layout, menus, counters in the status bar, frmPrompt's keys, and a
// PNG of the window after a few passes.
#include "gateway/coSMSClient.h"
#include "statusbar/ucStatusBar.h"
#include "tests/support/OnThread.h"
#include "tests/support/TestDatabase.h"
#include "tests/window/WindowOnStore.h"
#include "tests/window/WindowRig.h"
#include "ui/CenterForm.h"
#include "window/QtChineseTranslation.h"
#include "window/SessionEnd.h"
#include "window/frmMain.h"
#include "window/frmPrompt.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSessionManager>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(frmPromptKeys, EnterRightAfterOpeningDeclines) {
    frmPrompt prompt;
    WindowRig::answerNextModal([](QWidget* w) {
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Return);
    });
    EXPECT_FALSE(prompt.Prompt(QStringLiteral("确定要退出【Morvane企业短信平台】吗？")));
    EXPECT_EQ(prompt.lblPrompt->text(), QStringLiteral("确定要退出【Morvane企业短信平台】吗？"));
    EXPECT_EQ(prompt.windowTitle(), QStringLiteral("确认"));
}

// Minimised (a window manager may offer it whatever the question asks), it comes back at once.
TEST(frmPromptKeys, AMinimisedQuestionComesBack) {
    frmPrompt prompt;
    bool back = false;
    WindowRig::answerNextModal([&](QWidget*) {
        prompt.setWindowState(Qt::WindowMinimized);
        QDeadlineTimer deadline(5000);
        while (prompt.isMinimized() && !deadline.hasExpired())
            QTest::qWait(10);
        back = !prompt.isMinimized() && prompt.isVisible();
        prompt.cmdESC->click();
    });
    EXPECT_FALSE(prompt.Prompt(QStringLiteral("确定要退出【Morvane企业短信平台】吗？")));
    EXPECT_TRUE(back);
}

TEST(frmPromptKeys, YesConfirmsEscapeDeclines) {
    frmPrompt prompt;
    WindowRig::answerNextModal([&](QWidget*) { prompt.cmdYES->click(); });
    EXPECT_TRUE(prompt.Prompt(QStringLiteral("q")));
    WindowRig::answerNextModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    EXPECT_FALSE(prompt.Prompt(QStringLiteral("q")));
}

TEST(CenterFormPlacement, CentredAcrossAndAThirdDown) {
    QWidget form;
    form.resize(300, 150);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    CenterForm(&form);
    EXPECT_EQ(form.frameGeometry().topLeft(),
              screen.topLeft() + QPoint((screen.width() - 300) / 2, (screen.height() - 150) / 3));
    EXPECT_EQ(form.size(), QSize(300, 150)); // the size is kept
    // The offscreen screen is 800 x 600: 250 across, 150 down.
    if (screen == QRect(0, 0, 800, 600)) {
        EXPECT_EQ(form.pos(), QPoint(250, 150));
    }
}

class MainWindow : public WindowOnStore {};

TEST_F(MainWindow, AfterAFewPassesShowsLogAndCounters) {
    db.connection().Execute(QStringLiteral(
        "INSERT INTO MTSMS (DesAddr,Content) VALUES ('13800000001','早上好'),"
        "('13800000002','会议改到三点'),('1380-0000','bad'),('13800000004','收到请回复')"));
    rig.sim.queueMO({"10657", "13900000001", "好的", "2026-01-01 09:30:00", "1"});
    rig.sim.queueMO({"10657", "13900000002", "收到", "2026-01-01 09:30:01", "2"});

    frmMain w(rig.paths, rig.clock, rig.timers);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    rig.timers.advance(100); // start-up pass
    ASSERT_TRUE(w.dispatcher().tmrSend().isEnabled());
    rig.timers.advance(1500); // three send ticks
    rig.clock.advanceSecs(6);
    QString a, b, c, e;
    qint64 id = 0;
    runOnThreadOf(w.dispatcher(), [&] { w.dispatcher().smsClient()->CheckMOMsg(a, b, c, e, id); });

    EXPECT_EQ(w.windowTitle(), QStringLiteral("Morvane企业短信平台客户端"));
    const QString log = w.txtLog->toPlainText();
    EXPECT_TRUE(log.contains(QStringLiteral("短信网关已登录!")));
    EXPECT_TRUE(log.contains(QStringLiteral("提交短信到短信网关；手机号码：13800000001；返回：")));
    EXPECT_TRUE(log.contains(QStringLiteral("10657端口收到来自13900000002的上行短信！")));
    EXPECT_EQ(w.stb->Caption(QStringLiteral("total")), QStringLiteral("4"));
    // The bad address is refused by the station itself: failed at once, not pending.
    EXPECT_EQ(w.stb->Caption(QStringLiteral("normal")), QStringLiteral("0"));
    EXPECT_EQ(w.stb->Caption(QStringLiteral("successed")), QStringLiteral("3"));
    EXPECT_EQ(w.stb->Caption(QStringLiteral("failed")), QStringLiteral("1"));
    EXPECT_EQ(w.stb->Caption(QStringLiteral("mosms")), QStringLiteral("2"));
    EXPECT_EQ(w.stb->ItemCount(), 12);
    // The bar is docked at the bottom, under the log box.
    EXPECT_EQ(w.stb->height(), 23);
    EXPECT_GE(w.stb->mapTo(&w, QPoint(0, 0)).y(), w.txtLog->mapTo(&w, QPoint(0, 0)).y() + 100);

    const QString png = testOutputDir() + QStringLiteral("/frmMain.png");
    ASSERT_TRUE(w.grab().save(png));

    w.requestClose(2);
    ASSERT_TRUE(WindowRig::waitUntilUnloaded(w));
    EXPECT_TRUE(w.dispatcher().unloaded());
    EXPECT_TRUE(rig.sim.activeSessions().empty());
}

TEST_F(MainWindow, MenusAndGeometry) {
    frmMain w(rig.paths, rig.clock, rig.timers);
    EXPECT_EQ(w.mnuSetting->title(), QStringLiteral("设置(&S)"));
    EXPECT_FALSE(w.mnuLogStyle->isVisible());
    EXPECT_TRUE(w.mnuLogStyle->isCheckable());
    EXPECT_EQ(w.mnuLogStyle->text(), QStringLiteral("详细日志"));
    EXPECT_FALSE(w.mnuSettingBlank->isVisible());
    EXPECT_EQ(w.mnuDBSetting->text(), QStringLiteral("数据库设置(&D)"));
    EXPECT_EQ(w.mnuGWSetting->text(), QStringLiteral("短信网关设置(&G)"));
    EXPECT_TRUE(w.mnuSettingBlank2->isSeparator());
    EXPECT_EQ(w.mnuBrowAccount->text(), QStringLiteral("查看短信帐户资料"));
    EXPECT_EQ(w.mnuOperation->title(), QStringLiteral("操作(&O)"));
    EXPECT_EQ(w.mnuResend->text(), QStringLiteral("重发失败记录"));
    EXPECT_EQ(w.mnuClearNormal->text(), QStringLiteral("取消待发送记录"));
    EXPECT_EQ(w.mnuExit->text(), QStringLiteral("退出(&X)"));
    EXPECT_EQ(w.menuBar()->actions().size(), 3);

    // 8790 x 6555 twips; the log box keeps 135 and 1080 twips to the outer size.
    EXPECT_EQ(w.size(), QSize(586, 437));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.resize(700, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.txtLog->width(), w.frameGeometry().width() - 9);
    EXPECT_EQ(w.txtLog->height(), w.frameGeometry().height() - 72);
    // Minimised, the log box keeps its size.
    const QSize logSize = w.txtLog->size();
    w.setWindowState(Qt::WindowMinimized);
    w.resize(800, 600);
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.isMinimized());
    EXPECT_EQ(w.txtLog->size(), logSize);
    w.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.txtLog->width(), w.frameGeometry().width() - 9);

    // The hidden item still toggles the detailed-log flag.
    w.mnuLogStyle->trigger();
    WindowRig::settle(w);
    EXPECT_TRUE(w.dispatcher().logStyle());
    EXPECT_TRUE(w.mnuLogStyle->isChecked());
    w.requestClose(2);
}

TEST_F(MainWindow, LogBoxStaysNearItsLimitWithTheNewestLineInView) {
    rig.queue(0, 200);
    frmMain w(rig.paths, rig.clock, rig.timers);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    rig.timers.advance(100 + 500); // start-up pass, then one send pass over all 200 rows
    QCoreApplication::processEvents();

    // The box shows the log with one line feed per line. Each line drops at most one old line,
    // so the text stays a few lines above 4096 characters when longer lines replace short ones.
    const QString shown = w.txtLog->toPlainText();
    const qsizetype lines = shown.count(u'\n') + 1;
    EXPECT_GT(lines, 40);
    EXPECT_LE(shown.size() + lines - 1, 4096 + 200);
    EXPECT_GE(shown.size() + lines - 1, 4096 - 80);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("手机号码：13800000199；返回：1200,提交成功！")))
        << qPrintable(shown.right(80));
    EXPECT_FALSE(shown.contains(QStringLiteral("13800000000；")));
    // The caret, at the end of the newest line, is in view.
    EXPECT_TRUE(w.txtLog->viewport()->rect().contains(w.txtLog->cursorRect()))
        << w.txtLog->cursorRect().y() << " / " << w.txtLog->viewport()->height();
    w.requestClose(2);
}

TEST_F(MainWindow, LogBoxContextMenuIsChinese) {
    QTranslator* translator = installQtChineseTranslation(*QCoreApplication::instance());
    if (!translator)
        GTEST_SKIP() << "the toolkit's Chinese translation files are not installed";
    frmMain w(rig.paths, rig.clock, rig.timers);
    const std::unique_ptr<QMenu> menu(w.txtLog->createStandardContextMenu());
    QStringList texts;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    QCoreApplication::removeTranslator(translator);
    delete translator;
    EXPECT_FALSE(texts.isEmpty());
    for (const QString& t : texts)
        EXPECT_TRUE(t.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]"))))
            << qPrintable(t);
    w.requestClose(2);
}

TEST_F(MainWindow, ShutdownWhileTheExitQuestionIsOpenClosesWithoutAnswer) {
    frmMain w(rig.paths, rig.clock, rig.timers);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    bool asked = false;
    WindowRig::answerNextModal([&](QWidget* modal) {
        asked = qobject_cast<frmPrompt*>(modal) != nullptr;
        w.requestClose(2); // SIGTERM arrives while the operator is being asked
    });
    w.close(); // the close box: reason 0 asks
    EXPECT_TRUE(asked);
    EXPECT_TRUE(w.dispatcher().unloaded());
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
}

// The desktop session ending is a system shutdown for the window: reason 2, no exit question.
TEST_F(MainWindow, SessionEndClosesWithoutTheExitQuestion) {
    frmMain w(rig.paths, rig.clock, rig.timers);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    closeAtSessionEnd(*qGuiApp, w);
    QSessionManager* session = qGuiApp->findChild<QSessionManager*>();
    ASSERT_NE(session, nullptr);
    // Were the question asked, this answers it, so the test fails instead of hanging.
    bool asked = false;
    QTimer guard;
    guard.setInterval(50);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (auto* prompt = qobject_cast<frmPrompt*>(QApplication::activeModalWidget())) {
            asked = true;
            prompt->cmdYES->click();
        }
    });
    guard.start();
    emit qGuiApp->commitDataRequest(*session);
    ASSERT_TRUE(WindowRig::waitUntilUnloaded(w));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(w.dispatcher().unloaded());
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.isVisible());
}

} // namespace
