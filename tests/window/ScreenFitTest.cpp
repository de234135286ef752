// Every form on a small screen: 1024 x 768 at a scale factor of 2 (512 x 384 for the forms), as
// a desktop with large text shows them. Each opens inside the screen, frame included, never
// larger than it, and whatever of its content does not fit is reached by scrolling. Run with
// the offscreen platform's screen of that size (see CMakeLists.txt).
#include "ui/ScreenFit.h"

#include "dialogs/frmDBSetting.h"
#include "dialogs/frmGWSetting.h"
#include "statusbar/StatusBarDesigner.h"
#include "statusbar/ucStatusBar.h"
#include "tests/support/TestBackends.h"
#include "tests/window/WindowRig.h"
#include "ui/CenterForm.h"
#include "window/frmMain.h"
#include "window/frmPrompt.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

class SmallScreen : public ::testing::Test {
protected:
    void SetUp() override {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen->geometry() != QRect(0, 0, 512, 384))
            GTEST_SKIP() << "needs the 1024 x 768 screen at scale factor 2, not "
                         << screen->geometry().width() << " x " << screen->geometry().height();
    }

    /** Shown and settled: the fit that follows the window's frame has run. */
    static void showSettled(QWidget* form) {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    /** Inside the screen, frame and all; every control it shows within reach. */
    static void expectOnScreen(const QWidget* form, const char* name) {
        SCOPED_TRACE(name);
        const QRect avail = form->screen()->availableGeometry();
        const QRect frame = form->frameGeometry();
        EXPECT_TRUE(avail.contains(frame)) << "frame at " << frame.x() << "," << frame.y() << " "
                                           << frame.width() << " x " << frame.height();
        const auto* area = form->findChild<QScrollArea*>(QLatin1String(ScreenFit::AreaName));
        const QWidget* holder = area ? area->widget() : form;
        for (const QWidget* w : form->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(form) ||
                !(qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w)))
                continue;
            const QRect place(w->mapTo(holder, QPoint(0, 0)), w->size());
            EXPECT_TRUE(QRect(QPoint(0, 0), holder->size()).contains(place))
                << qPrintable(w->objectName()) << " outside what the form shows or scrolls";
        }
    }

    WindowRig rig;
};

TEST_F(SmallScreen, MainWindowInsideWithTheWholeStatusBarInReach) {
    rig.configureStore();
    rig.configureGateway();
    ASSERT_TRUE(rig.sim.start());
    frmMain w(rig.paths, rig.clock, rig.timers);
    showSettled(&w);
    expectOnScreen(&w, "frmMain");
    // The bar needs more than the screen's width: the window scrolls to it, nothing is cut.
    const auto* area = w.findChild<QScrollArea*>(QLatin1String(ScreenFit::AreaName));
    ASSERT_NE(area, nullptr);
    EXPECT_GE(area->widget()->width(), w.stb->minimumSizeHint().width());
    EXPECT_LE(w.frameGeometry().width(), 512);
    w.requestClose(2);
}

TEST_F(SmallScreen, QuitQuestionInside) {
    frmMain owner(rig.paths, rig.clock, rig.timers);
    showSettled(&owner);
    frmPrompt prompt(&owner);
    bool checked = false;
    WindowRig::answerNextModal([&](QWidget* modal) {
        QCoreApplication::processEvents();
        expectOnScreen(modal, "frmPrompt");
        checked = true;
        prompt.cmdESC->click();
    });
    prompt.Prompt(QStringLiteral("确定要退出【Morvane企业短信平台】吗？"));
    EXPECT_TRUE(checked);
    owner.requestClose(2);
}

TEST_F(SmallScreen, SettingsDialogsAndPickersInside) {
    QWidget owner;
    owner.resize(200, 100);
    CenterForm(&owner);
    showSettled(&owner);
    std::unique_ptr<QWidget> forms[] = {
        std::make_unique<frmDBSetting>(rig.paths, &owner),
        std::make_unique<frmGWSetting>(rig.paths, &owner),
        std::make_unique<StatusBarDesigner>(),
    };
    const char* names[] = {"frmDBSetting", "frmGWSetting", "StatusBarDesigner"};
    for (int i = 0; i < 3; ++i) {
        showSettled(forms[i].get());
        expectOnScreen(forms[i].get(), names[i]);
    }
    static_cast<StatusBarDesigner*>(forms[2].get())->loadMainWindowList();
    CenterForm(forms[2].get());
    QCoreApplication::processEvents();
    expectOnScreen(forms[2].get(), "StatusBarDesigner with the main window's panels");
    auto* gateway = static_cast<frmGWSetting*>(forms[1].get());
    gateway->showRefusal(QStringLiteral("短信网关拒绝了登录：-1 帐号或密码错误！"));
    QCoreApplication::processEvents();
    expectOnScreen(gateway, "frmGWSetting with a refusal");
    ASSERT_TRUE(forms[0]->grab().save(testOutputDir() + QStringLiteral("/frmDBSetting-2x.png")));
}

} // namespace
