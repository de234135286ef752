// The Qt bar offscreen: the main window's list rendered, borders on the surface, the timer.
#include "statusbar/ucStatusBar.h"

#include "common/Clock.h"
#include "statusbar/MainWindowPanels.h"
#include "statusbar/MemoryPropertyBag.h"
#include "tests/support/TestBackends.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// At 15 twips to the pixel, 30 twips give row 2 and 330 twips give row 22, the two rows the border
// checks read.
int px(float twips) {
    return qRound(twips / 15);
}

struct MainBar : ::testing::Test {
    // Declared before the window so that it is destroyed after it: the bar is a child of the
    // window and is given a pointer to this clock.
    ManualClock clock;
    QWidget window;
    ucStatusBar* stb = nullptr;

    void SetUp() override {
        window.resize(586, 40);
        stb = ucStatusBar::createMainWindowBar(&window, &clock);
        stb->setGeometry(0, 40 - stb->height(), 586, stb->height());
        window.show();
        const char* keys[] = {"total", "normal", "successed", "failed", "mosms"};
        const char* values[] = {"1234", "5", "1200", "29", "17"};
        for (int i = 0; i < 5; ++i)
            stb->setCaption(keys[i], values[i]);
    }
};

TEST_F(MainBar, RendersTheCountersWithInsetBorders) {
    // Row 22, read below as the bottom edge, is the last of 23 rows; a lower bar would have no
    // such pixel.
    ASSERT_EQ(stb->height(), 23);
    ASSERT_EQ(stb->ItemCount(), 12);
    EXPECT_EQ(stb->panelLabel(3)->text(), "1234");
    EXPECT_EQ(stb->panelLabel(11)->text(), "17");
    EXPECT_TRUE(stb->panelLabel(3)->isVisible());
    // The caption was set under "failed", so the lookup has to ignore case.
    EXPECT_EQ(stb->Caption("FAILED"), "29");

    const QImage shot = stb->grab().toImage();
    const QString file = QDir(testOutputDir()).filePath("statusbar_main_window.png");
    ASSERT_TRUE(shot.save(file)) << file.toStdString();

    // The inset box of "total": shadow top and left, light bottom and right.
    const float x = stb->control().PanelLeft("total");
    // The right edge lies 720 - 30 = 690 twips past the left one, which is 46 pixels.
    const int left = px(x), right = px(x + 720 - 30);
    const QColor shadow(0x80, 0x80, 0x80), light(0xFF, 0xFF, 0xFF);
    // The same pixels are read from the bar's own surface and from the grabbed widget, which also
    // holds the child labels. A label laid over an edge would fail only in the second image.
    for (const QImage& img : {stb->surfaceImage(), shot.convertToFormat(QImage::Format_RGB32)}) {
        EXPECT_EQ(img.pixelColor(left + 5, 2), shadow); // top edge, y = 30 twips
        EXPECT_EQ(img.pixelColor(left, 12), shadow);    // left edge
        EXPECT_EQ(img.pixelColor(left + 5, 22), light); // bottom edge, y = 330 twips
        EXPECT_EQ(img.pixelColor(right, 12), light);    // right edge
        EXPECT_EQ(img.pixelColor(left + 5, 1), QColor(0xD4, 0xD0, 0xC8)); // button face above
    }
    // The label sits inside the box, centred in the 330-twip height.
    const QLabel* total = stb->panelLabel(3);
    EXPECT_EQ(total->x(), left + 2);
    EXPECT_NEAR(total->y() + total->height() / 2.0, 22 / 2.0, 1.0);
}

TEST_F(MainBar, TimerRunsAtRunTimeAndResizeRepaints) {
    EXPECT_TRUE(stb->tmrTime().isActive());
    EXPECT_EQ(stb->tmrTime().interval(), 480);
    // Created after SetUp has placed the bar, so only the resize below is counted.
    QSignalSpy resized(stb, &ucStatusBar::Resize);
    stb->resize(800, stb->height());
    EXPECT_EQ(resized.count(), 1);
    // Panel 1 takes the whole spare width.
    EXPECT_FLOAT_EQ(stb->control().PanelLeft(2), 800 * 15 - 15 - (8520 - 840 - 960));
}

TEST(ucStatusBarHost, CutCaptionScrollsAndDatePanelTicks) {
    ManualClock clock(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)));
    ucStatusBar bar(nullptr, true, &clock);
    bar.resize(300, 23);
    bar.show();
    bar.ReadProperties(MemoryPropertyBag()); // starts tmrTime at run time
    auto& c = bar.control();
    // The 40 characters have to overflow this panel, or there would be nothing to scroll.
    c.AddPanel(std::nullopt, "0123456789012345678901234567890123456789", "long", 0, 1200);
    c.AddPanel(std::nullopt, "", "clock", 1, 600, "hh:mm:ss");
    const QString first = bar.panelLabel(0)->text();
    ASSERT_TRUE(c.Panel(0).Truncated);
    EXPECT_LT(first.size(), 40);
    EXPECT_TRUE(first.startsWith("0123"));
    EXPECT_LE(bar.panelLabel(0)->width() * 15, c.Panel(0).TextRoom);
    EXPECT_EQ(bar.panelLabel(1)->text(), "07:08:09");

    // The manual clock stands still between calls, so the label can reach 07:08:10 only if a tick
    // reads the clock again.
    clock.advanceSecs(1);
    // The real tmrTime ticks: wait for it, with a bound.
    QDeadlineTimer deadline(5000);
    // qWait runs the event loop, without which the timer could not fire. On a timeout the loop
    // just ends and the check after it reports the stale text.
    while (bar.panelLabel(1)->text() != "07:08:10" && !deadline.hasExpired())
        QTest::qWait(20);
    EXPECT_EQ(bar.panelLabel(1)->text(), "07:08:10");
    // No event loop is run from here to the checks, so the two manual ticks are not mixed with
    // real ones. Together they move the text on by one character, from "0123" to "1234".
    bar.Refresh(); // restart the scrolling from the first character
    bar.control().OnTimerTick();
    bar.control().OnTimerTick();
    EXPECT_TRUE(bar.panelLabel(0)->text().startsWith("1234"));
    EXPECT_EQ(bar.panelLabel(1)->text(), "07:08:10");
}

TEST(ucStatusBarHost, EnabledIsTheBarsOwnStateNotItsContainers) {
    QWidget window;
    ucStatusBar* bar = ucStatusBar::createMainWindowBar(&window);
    window.setEnabled(false);
    EXPECT_TRUE(bar->control().Enabled());
    MemoryPropertyBag saved;
    bar->WriteProperties(saved);
    // The default passed here is false, so an entry that was never written would fail the check
    // too.
    EXPECT_TRUE(saved.ReadProperty("Enabled", false).toBool());
    bar->control().setEnabled(false);
    // Qt does not enable a child again with its parent when the child was disabled by itself.
    window.setEnabled(true);
    EXPECT_FALSE(bar->control().Enabled());
    EXPECT_FALSE(bar->isEnabled());
}

TEST(ucStatusBarHost, DesignModeNotifiesPanelString) {
    ucStatusBar bar(nullptr, false);
    bar.InitProperties();
    // Attached after InitProperties, so that only AddPanel can account for the one notification.
    QSignalSpy changed(&bar, &ucStatusBar::PropertyChanged);
    bar.control().AddPanel(std::nullopt, "x");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "PanelString");
    EXPECT_FALSE(bar.tmrTime().isActive());
}

} // namespace
