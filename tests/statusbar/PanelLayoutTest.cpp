// Layout and painting against a host that measures 120 twips per character.
#include "FakeStatusBarHost.h"
#include "statusbar/MainWindowPanels.h"
#include "statusbar/StatusBarControl.h"

#include <gtest/gtest.h>

namespace {

// host is declared before sb because members are built in declaration order and sb is constructed
// from it. The reverse order at destruction keeps the host alive until the control is gone.
struct Bar {
    FakeStatusBarHost host;
    StatusBarControl sb{host};
    Bar() { sb.InitProperties(); }
};

/** Lines drawn for panel boxes starting at x (the left edge line). */
QVector<FakeStatusBarHost::Line> boxAt(const FakeStatusBarHost& host, float x) {
    // Finds a box by its left edge, a vertical line at y 30, and returns it with the three lines
    // after it: top, bottom, right. The loop bound keeps that group of four inside the list. x is
    // compared exactly, so pass the value PanelLeft gives. No match yields an empty list, so check
    // the size before indexing.
    for (int i = 0; i + 3 < host.lines.size(); ++i)
        if (host.lines[i].x == x && host.lines[i].dx == 0 && host.lines[i].y == 30)
            return host.lines.mid(i, 4);
    return {};
}

// The bar keeps 15 twips for itself, leaving 2880. The minimum widths take 1440, and the other
// 1440 is shared 960 to 480, so the panels become 1920 and 960 wide. Four lines are drawn per box,
// which makes index 5 the top edge of the second one.
TEST(PanelLayout, SpareWidthSharedByMinWidth) {
    Bar bar;
    bar.sb.AddPanel(std::nullopt, "", "", 2, 960);
    bar.sb.AddPanel(std::nullopt, "", "", 2, 480);
    bar.host.width = 1440 + 1440 + 15;
    bar.sb.Refresh();
    EXPECT_FLOAT_EQ(bar.sb.PanelLeft(1), 1920);
    ASSERT_EQ(bar.host.lines.size(), 8);
    EXPECT_FLOAT_EQ(bar.host.lines[1].dx, 1920 - 30); // top edge of the first box
    EXPECT_FLOAT_EQ(bar.host.lines[5].dx, 960 - 30);
}

// With both minimum widths zero there is no proportion to share by, so the 1000 twips are halved.
TEST(PanelLayout, SpareWidthSharedEquallyWhenMinWidthsAreZero) {
    Bar bar;
    bar.sb.AddPanel(std::nullopt, "", "", 2, 0);
    bar.sb.AddPanel(std::nullopt, "", "", 2, 0);
    bar.host.width = 1000 + 15;
    bar.sb.Refresh();
    EXPECT_FLOAT_EQ(bar.sb.PanelLeft(1), 500);
    EXPECT_FLOAT_EQ(bar.host.lines[5].dx, 500 - 30);
}

// The minimum widths add up to more than 3000, so there is nothing to share: each panel starts
// where the minimum widths before it end, even beyond the right edge of the bar.
TEST(PanelLayout, TooNarrowBarStretchesNothing) {
    Bar bar;
    bar.sb.ReadProperties(mainWindowStatusBarProperties());
    bar.host.width = 3000;
    bar.sb.Refresh();
    float x = 0;
    for (int i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(bar.sb.PanelLeft(i), x) << i;
        x += bar.sb.ActualMinWidth(i);
    }
    EXPECT_FLOAT_EQ(bar.sb.PanelLeft(2), 840 + 960); // the by-control panel kept its 960
}

TEST(PanelLayout, MainWindowBarFillsTheWindowWidth) {
    Bar bar;
    bar.sb.ReadProperties(mainWindowStatusBarProperties());
    bar.host.width = 8790;
    bar.sb.Refresh();
    EXPECT_FLOAT_EQ(bar.sb.SumActualMinWidth(), 8520);
    // Panel 1 takes all the spare width: 8775 - 8520 = 255.
    EXPECT_FLOAT_EQ(bar.sb.PanelLeft(2), 840 + 960 + 255);
}

// A by-text panel needs its text plus 60 twips, but never less than its designed width: 840 + 60 =
// 900, while 240 + 60 = 300 stays at 480. Nine characters then need 1080 + 60 = 1140, and the sum
// follows without a Refresh call in the test.
TEST(PanelLayout, ByTextMinimumWidth) {
    Bar bar;
    bar.sb.AddPanel(std::nullopt, "1234567", "", 1, 480); // 840 wide
    bar.sb.AddPanel(std::nullopt, "12", "", 1, 480);      // 240 wide
    EXPECT_FLOAT_EQ(bar.sb.ActualMinWidth(0), 900);
    EXPECT_FLOAT_EQ(bar.sb.ActualMinWidth(1), 480);
    bar.sb.setCaption(1, "123456789");
    EXPECT_FLOAT_EQ(bar.sb.ActualMinWidth(1), 1140);
    EXPECT_FLOAT_EQ(bar.sb.SumActualMinWidth(), 2040);
}

// The text is 360 wide in a panel that starts at 1000 and is 2000 wide. Alignment 0 leaves 30
// twips on the left (1030), 1 leaves 30 on the right (2610), and 2 centres it (1820).
struct AlignCase {
    int alignment;
    float left;
};
class PanelAlignmentLayout : public ::testing::TestWithParam<AlignCase> {};

TEST_P(PanelAlignmentLayout, PlacesTheText) {
    Bar bar;
    bar.sb.AddPanel(std::nullopt, "", "", 0, 1000, "", 0, 0);
    bar.sb.AddPanel(std::nullopt, "abc", "", 0, 2000, "", GetParam().alignment, 1);
    // Both panels plus the 15 twips of the bar, so no spare width can shift the expected
    // positions.
    bar.host.width = 3015;
    bar.sb.Refresh();
    EXPECT_FLOAT_EQ(bar.host.labels[1].left, GetParam().left);
    EXPECT_FLOAT_EQ(bar.host.labels[1].width, 360);
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelAlignmentLayout,
                         ::testing::Values(AlignCase{0, 1000 + 30},
                                           AlignCase{1, 1000 + 2000 - 30 - 360},
                                           AlignCase{2, (2000 - 360) / 2.0f + 1000}));

// Tells which colour the left and top edges get: light when outset, shadow otherwise. The bottom
// and right edges get the other one.
struct BorderCase {
    int style;
    bool outset;
};
class PanelBorderColours : public ::testing::TestWithParam<BorderCase> {};

TEST_P(PanelBorderColours, DrawsEdgesInStyleColours) {
    Bar bar;
    // Two different colours, so that swapped edges cannot pass unnoticed.
    bar.sb.setBorderColorLight(0x00FFFF);
    bar.sb.setBorderColorShadow(0x000080);
    bar.sb.AddPanel(std::nullopt, "x", "", 0, 1000, "", 0, GetParam().style);
    bar.host.width = 1015;
    bar.sb.Refresh();
    ASSERT_EQ(bar.host.lines.size(), 4);
    const OleColor first = GetParam().outset ? 0x00FFFF : 0x000080;
    const OleColor second = GetParam().outset ? 0x000080 : 0x00FFFF;
    EXPECT_EQ(bar.host.lines[0].colour, first);  // left
    EXPECT_EQ(bar.host.lines[1].colour, first);  // top
    EXPECT_EQ(bar.host.lines[2].colour, second); // bottom
    EXPECT_EQ(bar.host.lines[3].colour, second); // right
}

INSTANTIATE_TEST_SUITE_P(Styles, PanelBorderColours,
                         ::testing::Values(BorderCase{1, false}, BorderCase{2, true},
                                           BorderCase{7, true}));

TEST(PanelLayout, BorderlessPanelDrawsNoLines) {
    Bar bar;
    bar.sb.AddPanel(std::nullopt, "x", "", 0, 1000, "", 0, 0);
    bar.sb.Refresh();
    EXPECT_TRUE(bar.host.lines.isEmpty());
}

// The panel is 720 wide. Its top edge is 30 shorter than that and its right edge stands 30 before
// the next panel, which leaves a gap between neighbouring boxes. The label is centred in 330, not
// in the full 345: (330 - 180) / 2 = 75.
TEST(PanelLayout, BarHeight345GivesBoxFrom30To330) {
    Bar bar;
    bar.sb.ReadProperties(mainWindowStatusBarProperties());
    bar.host.width = 8790;
    bar.sb.Refresh();
    const float x = bar.sb.PanelLeft("total");
    const auto box = boxAt(bar.host, x);
    ASSERT_EQ(box.size(), 4);
    EXPECT_FLOAT_EQ(box[0].y, 30);
    EXPECT_FLOAT_EQ(box[0].dy, 330);
    EXPECT_FLOAT_EQ(box[1].dx, 720 - 30);
    EXPECT_FLOAT_EQ(box[2].x, x + 15);
    EXPECT_FLOAT_EQ(box[2].y, 330);
    EXPECT_FLOAT_EQ(box[3].x, x + 690);
    EXPECT_FLOAT_EQ(box[3].y, 45);
    EXPECT_FLOAT_EQ(box[3].dy, 315);
    EXPECT_FLOAT_EQ(bar.host.labels[3].top, (330 - 180) / 2.0f);
}

TEST(PanelLayout, ChangingBorderColoursWaitsForTheNextPaint) {
    Bar bar;
    bar.sb.AddPanel(std::nullopt, "x");
    // A copy of the list, which later drawing on the host does not change.
    const auto before = bar.host.lines;
    bar.sb.setBorderColorShadow(0x0000FF);
    bar.sb.setPanelBorderStyle(0, 2);
    EXPECT_EQ(bar.host.lines.size(), before.size());
    EXPECT_EQ(bar.host.lines[0].colour, before[0].colour);
    bar.sb.Refresh();
    // Style 2 is outset, so the shadow colour shows at the bottom edge, index 2; index 0 would
    // have the light colour.
    EXPECT_EQ(bar.host.lines[2].colour, 0x0000FF);
}

TEST(PanelLayout, EmptyBarClearsAndDrawsPicture) {
    Bar bar;
    auto pic = std::make_shared<QImage>(4, 4, QImage::Format_RGB32);
    bar.sb.setPicture(pic);
    // Reset after setPicture, so that the counts below come from Refresh alone.
    bar.host.resetDrawing();
    bar.sb.Refresh();
    EXPECT_EQ(bar.host.clsCount, 1);
    EXPECT_EQ(bar.host.picturesDrawn, 1);
    EXPECT_TRUE(bar.host.lines.isEmpty());
    bar.sb.setPicture(std::make_shared<QImage>()); // handle 0: not drawn
    bar.host.resetDrawing();
    bar.sb.Refresh();
    EXPECT_EQ(bar.host.picturesDrawn, 0);
}

TEST(PanelLayout, LongCaptionIsCutHiddenAndScrollsOneCharacterPerTick) {
    Bar bar;
    // Room is the panel width less 60. 540 / 120 = 4.5, and a character that fits in part is left
    // out.
    bar.sb.AddPanel(std::nullopt, "abcdefghij", "", 0, 600); // room 540: four characters
    bar.host.width = 615;
    // Adding the panel may have set captions already; the count starts here so that it covers the
    // paint alone.
    bar.host.labels[0].visibleCaptionChanges = 0;
    bar.sb.Refresh();
    EXPECT_EQ(bar.host.labels[0].visibleCaptionChanges, 0);
    EXPECT_EQ(bar.host.labels[0].caption, "abcd");
    EXPECT_TRUE(bar.sb.Panel(0).Truncated);
    EXPECT_FLOAT_EQ(bar.sb.Panel(0).TextRoom, 540);

    QStringList shown;
    // The first tick still shows the start of the text, and later ones move it by one character.
    // The end runs out without padding, down to an empty caption on the eleventh tick, and the
    // twelfth starts over. Thirteen ticks therefore show a full round and the restart.
    for (int tick = 0; tick < 13; ++tick) {
        bar.sb.OnTimerTick();
        shown << bar.host.labels[0].caption;
    }
    EXPECT_EQ(shown, QStringList({"abcd", "bcde", "cdef", "defg", "efgh", "fghi", "ghij", "hij",
                                  "ij", "j", "", "abcd", "bcde"}));
    // The scrolling, too, changes the caption while the label is hidden.
    EXPECT_EQ(bar.host.labels[0].visibleCaptionChanges, 0);
    bar.sb.Refresh(); // every paint restarts the scrolling
    EXPECT_EQ(bar.sb.Panel(0).ScrollPos, 0);
}

// A panel of 60 leaves room 0, yet one character of 120 remains, so a panel with text is not left
// blank by the cutting.
TEST(PanelLayout, FirstCharacterStaysWhenEvenItIsTooWide) {
    Bar bar;
    bar.sb.AddPanel(std::nullopt, "ab", "", 0, 60);
    bar.sb.Refresh();
    EXPECT_EQ(bar.host.labels[0].caption, "a");
    EXPECT_TRUE(bar.sb.Panel(0).Truncated);
}

// The text has 21 characters, 2520 twips, and fits the room of 2940. The tick therefore renews the
// time and does not scroll, and the label keeps its place.
TEST(PanelLayout, DatePanelTicksInPlace) {
    Bar bar;
    bar.host.clock.set(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    bar.sb.AddPanel(std::nullopt, "时间", "", 0, 3000, "yyyy-MM-dd hh:mm:ss");
    bar.sb.Refresh();
    EXPECT_EQ(bar.host.labels[0].caption, "时间2026-03-04 05:06:07");
    const float left = bar.host.labels[0].left;
    bar.host.clock.advanceSecs(1);
    bar.sb.OnTimerTick();
    EXPECT_EQ(bar.host.labels[0].caption, "时间2026-03-04 05:06:08");
    EXPECT_FLOAT_EQ(bar.host.labels[0].left, left);
}

// The panel's minimum is 100, so a top edge of 1970 can come only from a layout at the new width
// of 2015.
TEST(PanelLayout, ResizeRepaintsThenRaisesResize) {
    Bar bar;
    bar.sb.AddPanel(std::nullopt, "", "", 2, 100);
    bar.host.width = 2015;
    bar.sb.OnResize();
    EXPECT_EQ(bar.host.resizeEvents, 1);
    EXPECT_FLOAT_EQ(bar.host.lines[1].dx, 2000 - 30);
}

// A counter is kept whole: its panel widens to the text (as a by-text one), so a long number
// is never cut nor scrolled, and the panels after it move along at once.
TEST(PanelLayout, PanelKeptWholeWidensWithItsTextAndMovesTheOthers) {
    Bar bar;
    bar.host.width = 1200; // narrower than the panels: nothing may be cut all the same
    bar.sb.AddPanel(std::nullopt, "", "total", 0, 720);
    bar.sb.AddPanel(std::nullopt, "x", "after", 0, 480);
    // Marked before the counters are reset, so that any layout this call causes is not counted
    // below.
    bar.sb.setKeepWhole("total", true);
    EXPECT_TRUE(bar.sb.KeepWhole("total"));
    EXPECT_FALSE(bar.sb.KeepWhole("after"));
    bar.host.resetDrawing();
    bar.host.neededWidthChanges = 0;

    bar.sb.setCaption("total", "1234567"); // 7 x 120 + 60 = 900 twips
    EXPECT_FLOAT_EQ(bar.sb.ActualMinWidth("total"), 900);
    EXPECT_FLOAT_EQ(bar.sb.SumActualMinWidth(), 900 + 480);
    EXPECT_EQ(bar.host.neededWidthChanges, 1);
    EXPECT_EQ(bar.host.clsCount, 1) << "the bar is laid out again";
    EXPECT_FLOAT_EQ(bar.sb.PanelLeft("after"), 900);
    EXPECT_EQ(bar.host.labels[0].caption, "1234567");
    // A panel taken for truncated would start to scroll on these ticks.
    for (int tick = 0; tick < 3; ++tick)
        bar.sb.OnTimerTick();
    EXPECT_EQ(bar.host.labels[0].caption, "1234567");
    EXPECT_FALSE(bar.sb.Panel(0).Truncated);
    // Within its designed width the panel stays as it was, and nothing is laid out again.
    bar.sb.setCaption("total", "12");
    EXPECT_FLOAT_EQ(bar.sb.ActualMinWidth("total"), 720);
    bar.host.resetDrawing();
    // 3 x 120 + 60 = 420 is below 720, so the width stays and the label's text can change without
    // a new layout.
    bar.sb.setCaption("total", "345");
    EXPECT_EQ(bar.host.clsCount, 0);
    // A designed panel is still not repainted by its caption, nor does it widen.
    bar.sb.setCaption("after", "abcdefgh");
    EXPECT_EQ(bar.host.clsCount, 0);
    EXPECT_FLOAT_EQ(bar.sb.ActualMinWidth("after"), 480);
    // The mark moves with its panel when one is put before it.
    bar.sb.AddPanel(0, "new");
    // The key still finds the panel although its index went from 0 to 1; index 0 is now the new,
    // unmarked one.
    EXPECT_TRUE(bar.sb.KeepWhole("total"));
    EXPECT_FALSE(bar.sb.KeepWhole(0));
}

} // namespace
