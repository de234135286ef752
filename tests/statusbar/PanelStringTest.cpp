// The PanelString text: writer, reader and the property bag.
#include "FakeStatusBarHost.h"
#include "statusbar/MainWindowPanels.h"
#include "statusbar/MemoryPropertyBag.h"
#include "statusbar/StatusBarControl.h"

#include <gtest/gtest.h>

namespace {

// Checks the tab-separated panel text in both directions, and its trip through the property bag. A
// line stands for one panel and has 15 fields, the caption last; CRLF separates the lines. The
// helpers build such texts by field number; tests parse them into a StatusBarControl, then look at
// the panels or build the text again and compare. The bag tests cover the text the control stores,
// which at run time stays as loaded while captions change.
QString line(const QStringList& fields) {
    return fields.join(u'\t');
}

/** A line of 15 fields with the given overrides by field number. */
QString panelLine(std::initializer_list<std::pair<int, QString>> overrides = {}) {
    // Fields 0 to 6 are key, alignment, AutoSize, date format, MinWidth, text colour and border
    // style; 7 to 9 are font name, charset and size; 10 to 13 are font flags, with bold at 12; 14
    // is the caption. With the font name empty, as here, the panel gets no font of its own. For
    // example, {{2, "7"}} changes just AutoSize.
    QStringList f = {"k", "0",    "0",     "",      "960",   "-1",    "1",  "",
                     "",  "10.5", "False", "False", "False", "False", "cap"};
    for (const auto& [i, v] : overrides)
        f[i] = v;
    return line(f);
}

struct Bar {
    FakeStatusBarHost host;
    StatusBarControl sb{host};
};

TEST(PanelString, MainWindowListRoundTripsToTheSameText) {
    Bar bar;
    const QString stored = mainWindowPanelString();
    bar.sb.ParsePanelString(stored);
    ASSERT_EQ(bar.sb.ItemCount(), 12);
    EXPECT_EQ(bar.sb.BuildPanelString(), stored);

    struct Row {
        const char* key;
        int align, autoSize;
        float minWidth;
        int border;
    };
    const Row rows[] = {
        {"", 1, 0, 840, 0},       {"", 0, 2, 960, 1},          {"", 1, 0, 840, 0},
        {"total", 0, 0, 720, 1},  {"", 1, 0, 480, 0},          {"normal", 0, 0, 720, 1},
        {"", 1, 0, 480, 0},       {"successed", 0, 0, 720, 1}, {"", 1, 0, 480, 0},
        {"failed", 0, 0, 720, 1}, {"", 1, 0, 840, 0},          {"mosms", 0, 0, 720, 1}};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bar.sb.Key(i), rows[i].key);
        EXPECT_EQ(bar.sb.Alignment(i), rows[i].align);
        EXPECT_EQ(bar.sb.AutoSize(i), rows[i].autoSize);
        EXPECT_FLOAT_EQ(bar.sb.MinWidth(i), rows[i].minWidth);
        EXPECT_EQ(bar.sb.PanelBorderStyle(i), rows[i].border);
        EXPECT_EQ(bar.sb.TextColor(i), "-1");
        EXPECT_TRUE(bar.sb.DateFormat(i).isEmpty());
        const FontRef f = bar.sb.Panel(i).Font;
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Name, "宋体");
        EXPECT_EQ(f->Charset, 134);
        EXPECT_DOUBLE_EQ(f->Size(), 9);
        EXPECT_FALSE(f->Bold || f->Italic || f->Underline || f->Strikethrough);
    }
    EXPECT_EQ(bar.sb.Caption(2), "发送记录");
    EXPECT_EQ(bar.sb.Caption(10), "接收记录");
    EXPECT_TRUE(stored.split("\r\n")[3] ==
                line({"total", "0", "0", "", "720", "-1", "1", "宋体", "134", "9", "False", "False",
                      "False", "False", ""}));
}

TEST(PanelString, EmptyListWritesEmptyTextAndEmptyTextKeepsPanels) {
    Bar bar;
    EXPECT_EQ(bar.sb.BuildPanelString(), "");
    bar.sb.AddPanel(std::nullopt, "stays");
    // Empty text must leave the present panels alone, unlike a text with lines, which replaces the
    // list. Loading has to be off again on this path too.
    bar.sb.ParsePanelString("");
    EXPECT_EQ(bar.sb.ItemCount(), 1);
    EXPECT_FALSE(bar.sb.Loading());
}

TEST(PanelString, PanelWithoutOwnFontWritesPlaceholdersAndReadsBackWithout) {
    Bar bar;
    bar.sb.AddPanel(std::nullopt, "a\tb", "k", 1, 840.5f, "hh:mm", 2, 0, 255);
    const QString text = bar.sb.BuildPanelString();
    // The tab in the caption is written as it is, so the line has 16 fields instead of 15; the
    // reader joins the pieces from field 14 on with tabs and gets the caption back. The font
    // fields hold placeholders, and the empty name tells the reader to set no font.
    EXPECT_EQ(text, line({"k", "2", "1", "hh:mm", "840.5", "255", "0", "", "", "10.5", "False",
                          "False", "False", "False", "a", "b"}));
    Bar back;
    back.sb.ParsePanelString(text);
    ASSERT_EQ(back.sb.ItemCount(), 1);
    EXPECT_EQ(back.sb.Panel(0).Font, nullptr);
    EXPECT_EQ(back.sb.Caption(0), "a\tb");
    EXPECT_EQ(back.sb.BuildPanelString(), text);
}

TEST(PanelString, FontFieldsWrittenInOrder) {
    Bar bar;
    bar.sb.AddPanel(std::nullopt, "c", "", 0, 960, "", 0, 1, -1,
                    MakeFont(" 黑体 ", 1, 10.5, true, false, true, false));
    // The blanks round the font name are gone in the text, and the flags keep the order in which
    // MakeFont takes them.
    EXPECT_EQ(bar.sb.BuildPanelString(), line({"", "0", "0", "", "960", "-1", "1", "黑体", "1",
                                               "10.5", "True", "False", "True", "False", "c"}));
}

struct ReadCase {
    const char* name;
    QString text;
    int count;         ///< panels after the parse
    const char* check; ///< what to look at in the first panel
    QString expected;
};

class PanelStringReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PanelStringReader, Reads) {
    Bar bar;
    // Shows whether a parse replaces the list: CharsetTooLargeStops expects 0 panels, so this one
    // must be gone even when the first line fails.
    bar.sb.AddPanel(std::nullopt, "old");
    bar.sb.ParsePanelString(GetParam().text);
    EXPECT_FALSE(bar.sb.Loading());
    ASSERT_EQ(bar.sb.ItemCount(), GetParam().count);
    const QString what = GetParam().check;
    QString got;
    if (what == "key")
        got = bar.sb.Key(0);
    else if (what == "autosize")
        got = QString::number(bar.sb.AutoSize(0));
    else if (what == "border")
        got = QString::number(bar.sb.PanelBorderStyle(0));
    else if (what == "minwidth")
        got = QString::number(bar.sb.MinWidth(0));
    else if (what == "bold")
        got = bar.sb.PanelFont(0)->Bold ? "True" : "False";
    else if (what == "caption")
        got = bar.sb.Caption(0);
    EXPECT_EQ(got, GetParam().expected);
}

const QString kCrLf = "\r\n";

// Two kinds of bad line differ. One with fewer than 15 fields is skipped and reading goes on, but
// a value that cannot be converted ends the parse and keeps the panels already read; alignment
// 99999999999 and charset 40000, above the 16-bit limit of 32767, do this. MinWidth is read
// leniently: blanks are dropped and digits taken up to the first other character, so " 12 34px"
// gives 1234 and "wide" gives 0. Font cases fill field 7, because without a name the panel has no
// font to carry the flags.
INSTANTIATE_TEST_SUITE_P(
    Cases, PanelStringReader,
    ::testing::Values(
        ReadCase{"FourteenFieldLineSkipped",
                 line(panelLine().split('\t').mid(0, 14)) + kCrLf + panelLine({{0, "second"}}), 1,
                 "key", "second"},
        ReadCase{"EmptyLinesSkipped", kCrLf + panelLine() + kCrLf + kCrLf, 1, "key", "k"},
        ReadCase{"BadBooleanStopsAfterEarlierPanels",
                 panelLine({{0, "one"}}) + kCrLf + panelLine({{7, "宋体"}, {12, "yes"}}) + kCrLf +
                     panelLine({{0, "three"}}),
                 1, "key", "one"},
        ReadCase{"BooleanAnyCaseOrNumber", panelLine({{7, "宋体"}, {12, "tRUE"}, {11, "0"}}), 1,
                 "bold", "True"},
        ReadCase{"NumberBooleanNonZeroIsTrue", panelLine({{7, "宋体"}, {12, "-2"}}), 1, "bold",
                 "True"},
        ReadCase{"AutoSizeSevenReadsZero", panelLine({{2, "7"}}), 1, "autosize", "0"},
        ReadCase{"BorderSevenKept", panelLine({{6, "7"}}), 1, "border", "7"},
        ReadCase{"KeyTrimmed", panelLine({{0, "  spaced  "}}), 1, "key", "spaced"},
        ReadCase{"LeadingNumberCounts", panelLine({{4, " 12 34px"}}), 1, "minwidth", "1234"},
        ReadCase{"NoNumberReadsZero", panelLine({{4, "wide"}, {2, "x"}}), 1, "minwidth", "0"},
        ReadCase{"OverflowStopsTheParse",
                 panelLine({{0, "one"}}) + kCrLf + panelLine({{1, "99999999999"}}), 1, "key",
                 "one"},
        ReadCase{"CharsetTooLargeStops", panelLine({{7, "宋体"}, {8, "40000"}}), 0, "", ""},
        ReadCase{"CaptionTabsJoined", panelLine({{14, "a"}}) + "\t\tb", 1, "caption", "a\t\tb"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PanelString, ReadPropertiesDefaultsAndOrder) {
    Bar bar;
    MemoryPropertyBag empty;
    bar.sb.ReadProperties(empty);
    // The cast compares these as unsigned, because with the high bit set a signed 32-bit value
    // would be negative.
    EXPECT_EQ(quint32(bar.sb.BackColor()), 0x8000000Fu);
    EXPECT_EQ(quint32(bar.sb.ForeColor()), 0x80000012u);
    EXPECT_EQ(bar.sb.BorderColorLight(), 0xFFFFFF);
    EXPECT_EQ(bar.sb.BorderColorShadow(), 0x808080);
    EXPECT_TRUE(bar.sb.Enabled());
    EXPECT_EQ(bar.sb.Font(), bar.host.ambient);
    EXPECT_EQ(bar.sb.ItemCount(), 0);
    EXPECT_TRUE(bar.host.timerEnabled); // run time
    EXPECT_EQ(bar.host.timerInterval, 480);

    Bar design;
    design.host.userMode = false;
    MemoryPropertyBag bag;
    // The bag finds names without regard to case, so these spellings still reach PanelString and
    // BorderColorLight.
    bag.set("panelstring", panelLine());
    bag.set("BORDERCOLORLIGHT", 0x00FF00);
    design.sb.ReadProperties(bag);
    EXPECT_FALSE(design.host.timerEnabled);
    EXPECT_EQ(design.sb.BorderColorLight(), 0x00FF00);
    EXPECT_EQ(design.sb.ItemCount(), 1);
    EXPECT_EQ(design.sb.StoredPanelString(), panelLine());
}

TEST(PanelString, WritePropertiesSavesTheStoredTextNotAFreshOne) {
    Bar bar;
    bar.sb.ReadProperties(mainWindowStatusBarProperties());
    bar.sb.setCaption("total", "5"); // run time: no rebuild
    MemoryPropertyBag out;
    bar.sb.WriteProperties(out);
    // The names are compared as a list, so the order of writing is fixed as well as the set.
    EXPECT_EQ(out.writtenNames(),
              QStringList({"BackColor", "ForeColor", "Enabled", "Font", "Picture", "PanelString",
                           "BorderColorLight", "BorderColorShadow"}));
    EXPECT_EQ(out.ReadProperty("PanelString", {}).toString(), mainWindowPanelString());
    EXPECT_EQ(out.ReadProperty("Font", {}).value<FontRef>()->Name, "宋体");
}

TEST(PanelString, InitPropertiesGivesDefaultsAndNoPanels) {
    Bar bar;
    // Set before InitProperties, which takes the host's ambient font at that moment.
    bar.host.ambient = MakeFont("黑体", 134, 11, false, false, false, false);
    bar.sb.InitProperties();
    EXPECT_EQ(bar.sb.Font(), bar.host.ambient);
    EXPECT_EQ(quint32(bar.host.backColor), 0x8000000Fu);
    EXPECT_EQ(bar.sb.ItemCount(), 0);
}

} // namespace
