// The panel list: index resolution, sanitising, insertion, removal and the width sums.
#include "FakeStatusBarHost.h"
#include "statusbar/MainWindowPanels.h"
#include "statusbar/StatusBarControl.h"
#include "statusbar/StatusBarError.h"

#include <gtest/gtest.h>

namespace {

// Drives a StatusBarControl over a fake host and checks its panel list: how keys and positions
// resolve, how texts and numbers are sanitised, and how adding or removing a panel moves its
// neighbours. Calls go in through the control; results are read back from its getters, from the
// host's labels, which follow the panels by position, and from the host's list of changed
// properties. The host is declared first because the control is built on a reference to it.
struct Bar {
    FakeStatusBarHost host;
    StatusBarControl sb{host};

    void loadMainWindowList() { sb.ReadProperties(mainWindowStatusBarProperties()); }

    /** The invariant every public operation keeps. */
    void expectSumsExact() const {
        // Counts the totals afresh from the panels, so a change that misses a sum shows up here.
        // Actual widths are summed over the whole list, while the fill sum takes MinWidth from
        // panels with AutoSize 2.
        float actual = 0, fill = 0;
        int fillCount = 0;
        for (int i = 0; i < sb.ItemCount(); ++i) {
            actual += sb.Panel(i).ActualMinWidth;
            if (sb.Panel(i).AutoSize == 2) {
                fill += sb.Panel(i).MinWidth;
                ++fillCount;
            }
        }
        EXPECT_FLOAT_EQ(sb.SumActualMinWidth(), actual);
        EXPECT_FLOAT_EQ(sb.SumFillMinWidth(), fill);
        EXPECT_EQ(sb.FillCount(), fillCount);
    }
};

struct IndexCase {
    const char* name;
    PanelIndex index;
    qint16 expected;
};

class GetItemIndexOnMainList : public ::testing::TestWithParam<IndexCase> {};

TEST_P(GetItemIndexOnMainList, Resolves) {
    Bar bar;
    bar.loadMainWindowList();
    ASSERT_EQ(bar.sb.ItemCount(), 12);
    EXPECT_EQ(bar.sb.GetItemIndex(GetParam().index), GetParam().expected);
}

// Text is tried as a key first, ignoring case, so "TOTAL" finds "total" at 3; failing that it is
// read as a number, and -1 means neither worked. Empty text matches panel 0, whose key is empty.
// Numbers round half to even, so 2.5 gives 2 and 3.5 gives 4. The result is not checked against
// the list, as 40 shows, so a caller has to check the range.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetItemIndexOnMainList,
    ::testing::Values(IndexCase{"KeyInCapitals", PanelIndex("TOTAL"), 3},
                      IndexCase{"KeyInSmall", PanelIndex("mosms"), 11},
                      IndexCase{"EmptyTextFindsFirstEmptyKey", PanelIndex(""), 0},
                      IndexCase{"NumericTextWithoutSuchKey", PanelIndex("7"), 7},
                      IndexCase{"NeitherKeyNorNumber", PanelIndex("nosuch"), -1},
                      IndexCase{"NumberRoundsHalfToEven", PanelIndex(2.5), 2},
                      IndexCase{"NumberRoundsHalfToEvenUp", PanelIndex(3.5), 4},
                      IndexCase{"NumberOutsideListUnchecked", PanelIndex(40), 40}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PanelModel, NumericKeyWinsOverPosition) {
    Bar bar;
    bar.sb.AddPanel(std::nullopt, "a", "x");
    // The key "3" sits on panel 1. Reading the text as a position first would give 3, which a list
    // of two does not have.
    bar.sb.AddPanel(std::nullopt, "b", "3");
    EXPECT_EQ(bar.sb.GetItemIndex(PanelIndex("3")), 1);
}

TEST(PanelModel, IndexThatCannotBeConvertedIsAConversionError) {
    Bar bar;
    bar.loadMainWindowList();
    try {
        // One million does not fit a 16-bit index, whose largest value is 32767, so the call fails
        // in conversion and not in a range check.
        bar.sb.GetItemIndex(PanelIndex(1e6));
        FAIL();
    } catch (const StatusBarError& e) {
        EXPECT_EQ(e.kind(), StatusBarError::Kind::Conversion);
    }
    EXPECT_THROW(bar.sb.Caption(PanelIndex("99999")), StatusBarError);
}

TEST(PanelModel, CaptionThroughUnknownKeyIsOutOfRangeAndChangesNothing) {
    Bar bar;
    bar.loadMainWindowList();
    const QString before = bar.sb.BuildPanelString();
    try {
        // An unknown key resolves to -1, which GetItemIndex just returns but the setter reports as
        // OutOfRange. Comparing the built text before and after covers the whole list.
        bar.sb.setCaption("nosuch", "5");
        FAIL();
    } catch (const StatusBarError& e) {
        EXPECT_EQ(e.kind(), StatusBarError::Kind::OutOfRange);
    }
    EXPECT_THROW(bar.sb.setCaption(12, "5"), StatusBarError);
    EXPECT_THROW(bar.sb.setCaption(-1, "5"), StatusBarError);
    EXPECT_EQ(bar.sb.BuildPanelString(), before);
}

TEST(PanelModel, CountersByKeyReachTheirLabels) {
    Bar bar;
    bar.loadMainWindowList();
    const char* keys[] = {"total", "normal", "successed", "failed", "mosms"};
    int n = 10;
    for (const char* key : keys)
        bar.sb.setCaption(key, QString::number(n++));
    EXPECT_EQ(bar.sb.Caption("TOTAL"), "10");
    EXPECT_EQ(bar.host.labels[3].caption, "10");
    EXPECT_EQ(bar.host.labels[11].caption, "14");
    // At run time the stored text stays as loaded.
    EXPECT_EQ(bar.sb.StoredPanelString(), mainWindowPanelString());
    EXPECT_FALSE(bar.host.changed.contains("PanelString"));
}

TEST(PanelModel, AddPanelDefaultsOnEmptyBar) {
    Bar bar;
    EXPECT_TRUE(bar.sb.AddPanel());
    ASSERT_EQ(bar.sb.ItemCount(), 1);
    EXPECT_FLOAT_EQ(bar.sb.MinWidth(0), 960);
    EXPECT_EQ(bar.sb.PanelBorderStyle(0), 1);
    EXPECT_EQ(bar.sb.Alignment(0), 0);
    EXPECT_EQ(bar.sb.AutoSize(0), 0);
    // -1 stands for no colour of the panel's own, and its label then takes the bar's ForeColor. A
    // null Font works the same way: PanelFont returns the bar's font object.
    EXPECT_EQ(bar.sb.TextColor(0), "-1");
    EXPECT_EQ(bar.sb.Panel(0).Font, nullptr);
    EXPECT_EQ(bar.sb.PanelFont(0), bar.sb.Font());
    EXPECT_TRUE(bar.host.labels[0].visible);
    bar.expectSumsExact();
}

TEST(PanelModel, InsertAtOneShiftsLaterPanelsAndKeepsSums) {
    Bar bar;
    // After the position come caption, key, AutoSize and MinWidth, then date format, alignment,
    // border style, text colour and font. This order differs from the field order in the panel
    // string.
    bar.sb.AddPanel(std::nullopt, "zero", "", 0, 500);
    bar.sb.AddPanel(std::nullopt, "one", "", 1, 300); // by text: 360 + 60
    bar.sb.AddPanel(std::nullopt, "two", "", 2, 700);
    auto font = MakeFont("黑体", 134, 12, false, false, true, false);
    ASSERT_TRUE(bar.sb.AddPanel(1, "new one", "n", 1, 480, "", 0, 1, 255, font));
    ASSERT_EQ(bar.sb.ItemCount(), 4);
    EXPECT_EQ(bar.sb.Caption(1), "new one");
    EXPECT_EQ(bar.sb.Caption(2), "one");
    EXPECT_EQ(bar.sb.Caption(3), "two");
    EXPECT_EQ(bar.host.labels[1].caption, "new one");
    EXPECT_EQ(bar.host.labels[1].foreColor, 255);
    EXPECT_EQ(bar.host.labels[1].font.Name, "黑体");
    EXPECT_EQ(bar.sb.PanelFont(1), font); // the same object, not a copy
    EXPECT_EQ(bar.host.labels[3].caption, "two");
    // By text: 7 characters are 840 twips, plus 60.
    EXPECT_FLOAT_EQ(bar.sb.ActualMinWidth(1), 900);
    bar.expectSumsExact();
    EXPECT_FLOAT_EQ(bar.sb.SumFillMinWidth(), 700);
    EXPECT_EQ(bar.sb.FillCount(), 1);
}

TEST(PanelModel, AddPanelBeyondTheEndOrByUnknownKeyAppends) {
    Bar bar;
    bar.sb.AddPanel(std::nullopt, "a");
    bar.sb.AddPanel(99, "b");
    bar.sb.AddPanel("nosuch", "c");
    EXPECT_EQ(bar.sb.Caption(1), "b");
    EXPECT_EQ(bar.sb.Caption(2), "c");
}

TEST(PanelModel, RemoveShiftsBackAndKeepsSums) {
    Bar bar;
    bar.loadMainWindowList();
    bar.sb.RemovePanel(1); // the only by-control panel
    EXPECT_EQ(bar.sb.ItemCount(), 11);
    // Positions after the removed panel drop by one, so "total" goes from 3 to 2. Eleven panels
    // need labels 0 to 10, so label 11 has to go.
    EXPECT_EQ(bar.sb.Key(2), "total");
    EXPECT_EQ(bar.sb.FillCount(), 0);
    EXPECT_FALSE(bar.host.labels.contains(11));
    bar.expectSumsExact();
    bar.sb.RemovePanel("mosms");
    EXPECT_EQ(bar.sb.ItemCount(), 10);
    bar.expectSumsExact();
    bar.sb.RemovePanel(10); // equal to ItemCount: nothing
    bar.sb.RemovePanel();   // no index: nothing
    bar.sb.RemovePanel("nosuch");
    EXPECT_EQ(bar.sb.ItemCount(), 10);
}

TEST(PanelModel, RemovingTheOnlyPanelClearsEverything) {
    Bar bar;
    bar.sb.AddPanel(std::nullopt, "x", "", 2, 480);
    bar.sb.RemovePanel(0);
    EXPECT_EQ(bar.sb.ItemCount(), 0);
    EXPECT_FALSE(bar.host.labels[0].visible);
    EXPECT_FLOAT_EQ(bar.sb.SumActualMinWidth(), 0);
    EXPECT_FLOAT_EQ(bar.sb.SumFillMinWidth(), 0);
    EXPECT_EQ(bar.sb.FillCount(), 0);
}

TEST(PanelModel, ClearThenAddStartsAtZero) {
    Bar bar;
    for (int i = 0; i < 5; ++i)
        bar.sb.AddPanel(std::nullopt, QString::number(i));
    bar.sb.Clear();
    EXPECT_EQ(bar.sb.ItemCount(), 0);
    EXPECT_EQ(bar.host.labels.size(), 1);
    bar.sb.AddPanel(std::nullopt, "again");
    EXPECT_EQ(bar.sb.Caption(0), "again");
    bar.expectSumsExact();
}

TEST(PanelModel, SanitisesKeysCaptionsAndDateFormats) {
    Bar bar;
    // Tabs separate fields and CRLF separates lines in the panel string, so AddPanel takes them
    // out. A key is trimmed and its inner tab becomes a space; the CRLF in the caption becomes one
    // space; the date format loses its CRLF, turns the tab into a space and keeps the trailing
    // space.
    bar.sb.AddPanel(std::nullopt, "x\r\ny", " a\tb\r\n ", 0, 960, "yy\r\nyy\tMM ");
    EXPECT_EQ(bar.sb.Key(0), "a b");
    EXPECT_EQ(bar.sb.Caption(0), "x y");
    EXPECT_EQ(bar.sb.DateFormat(0), "yyyy MM ");
    // The setter lets a tab through. The caption is the last field of a line, and the reader joins
    // surplus pieces with tabs again.
    bar.sb.setCaption(0, "x\ty");
    EXPECT_EQ(bar.sb.Caption(0), "x\ty");
    bar.sb.setKey(0, "  k\r\n ");
    EXPECT_EQ(bar.sb.Key(0), "k");
}

TEST(PanelModel, ClampsEnumerationsAndWidths) {
    Bar bar;
    bar.sb.AddPanel(std::nullopt, "", "", 7, -5, "", 9, 7);
    EXPECT_EQ(bar.sb.AutoSize(0), 0);
    EXPECT_EQ(bar.sb.Alignment(0), 0);
    EXPECT_EQ(bar.sb.PanelBorderStyle(0), 7); // stored as given, drawn outset
    EXPECT_FLOAT_EQ(bar.sb.MinWidth(0), 0);
    // The setter turns 7 into 0 where AddPanel kept it. An alignment out of range becomes 0 by
    // either route.
    bar.sb.setPanelBorderStyle(0, 7);
    EXPECT_EQ(bar.sb.PanelBorderStyle(0), 0);
    bar.sb.setAlignment(0, 3);
    EXPECT_EQ(bar.sb.Alignment(0), 0);
    bar.sb.setMinWidth(0, -1);
    EXPECT_FLOAT_EQ(bar.sb.MinWidth(0), 0);
}

TEST(PanelModel, AutoSizeAndMinWidthSettersKeepFillSums) {
    Bar bar;
    bar.sb.AddPanel(std::nullopt, "a", "", 0, 600);
    bar.sb.AddPanel(std::nullopt, "b", "", 2, 400);
    bar.sb.setAutoSize(0, 2);
    EXPECT_FLOAT_EQ(bar.sb.SumFillMinWidth(), 1000);
    bar.sb.setMinWidth(1, 100);
    // 600 + 400 gave 1000; lowering panel 1 to 100 leaves 700. AutoSize 1 then takes panel 1 out
    // of the fill count, and panel 0 remains.
    EXPECT_FLOAT_EQ(bar.sb.SumFillMinWidth(), 700);
    bar.sb.setAutoSize(1, 1);
    EXPECT_EQ(bar.sb.FillCount(), 1);
    bar.expectSumsExact();
}

TEST(PanelModel, TextColorIsExchangedAsText) {
    Bar bar;
    bar.sb.AddPanel();
    bar.sb.setTextColor(0, "&HFF");
    EXPECT_EQ(bar.sb.TextColor(0), "255");
    EXPECT_EQ(bar.host.labels[0].foreColor, 255);
    bar.sb.setTextColor(0, "-1");
    EXPECT_EQ(bar.host.labels[0].foreColor, bar.sb.ForeColor());
    // Text that is no number throws before anything is stored, so the -1 set above remains.
    EXPECT_THROW(bar.sb.setTextColor(0, "red"), StatusBarError);
    EXPECT_EQ(bar.sb.TextColor(0), "-1");
}

TEST(PanelModel, DesignModeRebuildsAndNotifiesRunTimeDoesNot) {
    Bar design;
    design.host.userMode = false;
    design.sb.AddPanel(std::nullopt, "a", "k");
    EXPECT_EQ(design.sb.StoredPanelString(), design.sb.BuildPanelString());
    // Drops the notices left by AddPanel, so the list compared below holds the one from setCaption
    // alone.
    design.host.changed.clear();
    design.sb.setCaption("k", "b");
    EXPECT_EQ(design.host.changed, QStringList{"PanelString"});
    EXPECT_TRUE(design.sb.StoredPanelString().endsWith("\tb"));

    Bar run;
    run.sb.AddPanel(std::nullopt, "a", "k");
    run.sb.setCaption("k", "b");
    EXPECT_TRUE(run.sb.StoredPanelString().isEmpty());
    EXPECT_TRUE(run.host.changed.isEmpty());
}

TEST(PanelModel, FontSetToNoneTakesTheSurfaceFontAndRelabels) {
    Bar bar;
    bar.sb.AddPanel(std::nullopt, "own", "", 0, 960, "", 0, 1, -1,
                    MakeFont("黑体", 134, 12, false, false, false, false));
    bar.sb.AddPanel(std::nullopt, "follows");
    auto big = MakeFont("宋体", 134, 20, false, false, false, false);
    // Panel 1 has no font of its own and must be relabelled at size 20, while panel 0 keeps its
    // own.
    bar.sb.setFont(big);
    EXPECT_EQ(bar.host.labels[1].font.Size(), 20);
    EXPECT_EQ(bar.host.labels[0].font.Name, "黑体");
    bar.sb.setFont(nullptr);
    EXPECT_EQ(bar.sb.Font(), bar.host.ownFont);
    EXPECT_TRUE(bar.host.changed.contains("Font"));
}

} // namespace
