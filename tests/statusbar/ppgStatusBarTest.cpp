// The Panels page driven offscreen through its buttons and boxes.
#include "statusbar/ppgStatusBar.h"

#include "statusbar/MainWindowPanels.h"
#include "statusbar/StatusBarError.h"
#include "statusbar/ucStatusBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives the property page as a user would, by clicking buttons and typing in boxes found by
// object name, and checks what reaches the bar. The fixture loads the 12 main window panels into a
// design-mode bar and selects it, which makes the page show panel 0. Edits go from the boxes to
// the panel on show when the page applies them or moves to another panel, and the boxes are then
// loaded from the panel it moves to. PageTexts instead checks a page with nothing selected.
struct Page : ::testing::Test {
    // Declared before page, so that it is destroyed after the page that was handed its address.
    ucStatusBar bar{nullptr, /*userMode=*/false};
    ppgStatusBar page;

    void SetUp() override {
        bar.resize(586, 23);
        // The list has to be in the bar before the bar is selected, since selecting loads panel 0
        // into the boxes.
        bar.ReadProperties(mainWindowStatusBarProperties());
        page.show();
        page.setSelectedControls({&bar});
    }

    template <typename T = QWidget> T* w(const char* name) {
        T* found = page.findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    void click(const char* name) { QTest::mouseClick(w<QPushButton>(name), Qt::LeftButton); }
    QString text(const char* name) { return w<QLineEdit>(name)->text(); }
    void type(const char* name, const QString& s) {
        auto* e = w<QLineEdit>(name);
        e->clear();
        QTest::keyClicks(e, s);
    }
    void typeCombo(const char* name, const QString& s) {
        auto* c = w<QComboBox>(name);
        c->clearEditText();
        QTest::keyClicks(c, s);
    }
    QColor captionTextColour() { return w("txtCaption")->palette().color(QPalette::Text); }
    QStringList items(const char* name) {
        QStringList list;
        auto* c = w<QComboBox>(name);
        for (int i = 0; i < c->count(); ++i)
            list << c->itemText(i);
        return list;
    }
};

/** The text a control shows: a label's or button's caption, a box's text, a list's items. */
QString shownText(QWidget* w) {
    // Check boxes and push buttons share the QAbstractButton branch. Another kind of widget gives
    // "?", which matches none of the expected texts.
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        QStringList list;
        for (int i = 0; i < c->count(); ++i)
            list << c->itemText(i);
        return list.join(u'|');
    }
    return QStringLiteral("?");
}

struct TextCase {
    const char* control;
    const char* text;
};

class PageTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(PageTexts, FreshPageShows) {
    ppgStatusBar page;
    EXPECT_EQ(page.windowTitle(), "Panels");
    auto* w = page.findChild<QWidget*>(QString::fromLatin1(GetParam().control));
    ASSERT_TRUE(w) << GetParam().control;
    EXPECT_EQ(shownText(w), QString::fromUtf8(GetParam().text));
}

// Combo box items are joined by |, so the order of the entries is checked too. The index 0 and the
// width 1200 are the page's own starting values, shown before a panel is loaded.
INSTANTIATE_TEST_SUITE_P(
    Controls, PageTexts,
    ::testing::Values(
        TextCase{"lblCaption0", "Index:"}, TextCase{"cmdPrev", "<"}, TextCase{"txtIndex", "0"},
        TextCase{"cmdNext", ">"}, TextCase{"cmdAdd", "Insert"}, TextCase{"cmdNew", "New"},
        TextCase{"cmdRemove", "Remove"}, TextCase{"lblCaption1", "Caption:"},
        TextCase{"txtCaption", ""}, TextCase{"lblCaption7", "Key:"},
        TextCase{"lblCaption6", "TextColor:"}, TextCase{"cmbTextColor", "(默认)"},
        TextCase{"lblCaption2", "Alignment:"},
        TextCase{"cmbAlignment", "0 - Left Justify|1 - Right Justify|2 - Center"},
        TextCase{"lblCaption8", "FontName:"},
        TextCase{"cmbFontName", "宋体|楷体_gb2312|隶书|黑体|MS Sans Serif"},
        TextCase{"lblCaption3", "AutoSize:"},
        TextCase{"cmbAutoSize", "0 - No AutoSize|1 - By Text|2 - By Control"},
        TextCase{"lblCaption9", "FontSize:"}, TextCase{"lblCaption4", "MinWidth:"},
        TextCase{"txtMinWidth", "1200"}, TextCase{"txtActualMinWidth", "1200"},
        TextCase{"chkBold", "Bold"}, TextCase{"chkStrikethrough", "Strikethrough"},
        TextCase{"lblCaption5", "DateFormat:"}, TextCase{"chkItalic", "Italic"},
        TextCase{"chkUnderline", "UnderLine"}, TextCase{"lblCaption10", "PanelBorderStyle:"},
        TextCase{"cmbPanelBorderStyle", "0 - stbPBSNone|1 - stbPBSInset|2 - stbPBSOutset"}),
    [](const auto& info) { return std::string(info.param.control); });

TEST_F(Page, OpensOnPanelZeroWithTheFlagClear) {
    EXPECT_EQ(text("txtIndex"), "0");
    EXPECT_EQ(text("txtCaption"), bar.Caption(0));
    EXPECT_EQ(w<QComboBox>("cmbAlignment")->currentIndex(), 1);
    EXPECT_EQ(w<QComboBox>("cmbFontName")->currentText(), "宋体");
    EXPECT_EQ(text("txtFontSize"), "9");
    EXPECT_EQ(text("txtMinWidth"), "840");
    EXPECT_FALSE(page.Changed());
    type("txtKey", "k");
    EXPECT_TRUE(page.Changed());
}

TEST_F(Page, NextAndPrevWriteThePanelOnShow) {
    for (int i = 0; i < 3; ++i)
        click("cmdNext");
    ASSERT_EQ(text("txtIndex"), "3");
    EXPECT_EQ(text("txtKey"), "total");
    type("txtCaption", "edited");
    // Next writes the boxes into panel 3 first and then loads panel 4. The load must leave the
    // flag clear, or filling the boxes would count as an edit.
    click("cmdNext");
    EXPECT_EQ(bar.Caption(3), "edited"); // written without Apply
    EXPECT_EQ(text("txtIndex"), "4");
    EXPECT_EQ(text("txtCaption"), "待发");
    EXPECT_FALSE(page.Changed());
    type("txtCaption", "back");
    click("cmdPrev");
    EXPECT_EQ(bar.Caption(4), "back");
    EXPECT_EQ(text("txtIndex"), "3");
}

TEST_F(Page, PrevOnFirstAndNextOnLastDoNothing) {
    type("txtCaption", "not written");
    click("cmdPrev");
    EXPECT_EQ(text("txtIndex"), "0");
    EXPECT_NE(bar.Caption(0), "not written");
    // The check above has to come before this loop: the first click moves off panel 0 and so
    // writes the typed caption into it. Eleven clicks lead from 0 to 11, the last panel.
    for (int i = 0; i < 11; ++i)
        click("cmdNext");
    ASSERT_EQ(text("txtIndex"), "11");
    type("txtCaption", "not written");
    click("cmdNext");
    EXPECT_EQ(bar.Caption(11), "");
}

TEST_F(Page, NewAppendsAndRemoveShowsPanelZero) {
    bar.control().Clear();
    for (int i = 0; i < 3; ++i)
        bar.control().AddPanel(std::nullopt, QString("p%1").arg(i));
    // The list was changed without the page, so selecting the bar again makes it load panel 0 of
    // the new list.
    page.setSelectedControls({&bar});
    click("cmdNew");
    EXPECT_EQ(bar.ItemCount(), 4);
    EXPECT_EQ(text("txtIndex"), "3");
    EXPECT_EQ(text("txtMinWidth"), "960");
    EXPECT_EQ(w<QComboBox>("cmbTextColor")->currentText(), "(默认)");

    // The new panel is 3. Two Prev clicks lead to 1 and one Next to 2, so Remove takes out p2 and
    // the new empty panel moves from 3 to 2.
    click("cmdNext"); // nothing past the last
    click("cmdPrev");
    click("cmdPrev");
    ASSERT_EQ(text("txtIndex"), "1");
    click("cmdNext");
    click("cmdRemove");
    EXPECT_EQ(bar.ItemCount(), 3);
    EXPECT_EQ(bar.Caption(2), "");
    EXPECT_EQ(text("txtIndex"), "0");
    EXPECT_EQ(text("txtCaption"), "p0");
    // Design mode: the stored list follows every change.
    EXPECT_EQ(bar.control().StoredPanelString(), bar.control().BuildPanelString());
}

TEST_F(Page, RemovingTheLastPanelLeavesTheBoxesAndApplyWritesNothing) {
    bar.control().Clear();
    bar.control().AddPanel(std::nullopt, "only");
    page.setSelectedControls({&bar});
    click("cmdRemove");
    EXPECT_EQ(bar.ItemCount(), 0);
    EXPECT_EQ(text("txtIndex"), "");
    EXPECT_EQ(text("txtCaption"), "only");
    page.ApplyChanges(); // "" reads as 0, which is not below ItemCount 0
    click("cmdNext");
    click("cmdPrev");
    EXPECT_EQ(bar.ItemCount(), 0);
}

TEST_F(Page, TextColourPreviewAndDefault) {
    EXPECT_EQ(w<QComboBox>("cmbTextColor")->currentText(), "(默认)");
    // OLE colours hold red in the lowest byte, so &HFF previews as pure red. It is stored as
    // decimal "255" and shown in hexadecimal when the panel is loaded again.
    typeCombo("cmbTextColor", "&hff");
    EXPECT_EQ(captionTextColour(), QColor(255, 0, 0));
    page.ApplyChanges();
    EXPECT_EQ(bar.control().TextColor(0), "255");
    page.SelectionChanged();
    EXPECT_EQ(w<QComboBox>("cmbTextColor")->currentText(), "&HFF");

    // Text that is no number does not throw here as it does in setTextColor: the preview takes the
    // bar's ForeColor and Apply stores -1, the same as for the default entry.
    typeCombo("cmbTextColor", "abc");
    EXPECT_EQ(captionTextColour(), oleColorToQColor(bar.control().ForeColor()));
    page.ApplyChanges();
    EXPECT_EQ(bar.control().TextColor(0), "-1");
    auto* combo = w<QComboBox>("cmbTextColor");
    combo->setCurrentIndex(0);
    combo->setEditText("(默认)");
    page.ApplyChanges();
    EXPECT_EQ(bar.control().TextColor(0), "-1");
}

TEST_F(Page, TypedTextsStayOutOfTheLists) {
    typeCombo("cmbTextColor", "&HFF");
    // Return in an editable QComboBox normally adds the typed text to its list. Here the lists
    // must keep their entries while the typed text stays current.
    QTest::keyClick(w<QComboBox>("cmbTextColor"), Qt::Key_Return);
    typeCombo("cmbFontName", "Arial");
    QTest::keyClick(w<QComboBox>("cmbFontName"), Qt::Key_Return);
    EXPECT_EQ(items("cmbTextColor"), QStringList{"(默认)"});
    EXPECT_EQ(items("cmbFontName").size(), 5);
    EXPECT_EQ(w<QComboBox>("cmbTextColor")->currentText(), "&HFF");
    EXPECT_EQ(w<QComboBox>("cmbFontName")->currentText(), "Arial");
}

TEST_F(Page, FontEqualToTheBarsFontLeavesNoOwnFont) {
    ASSERT_TRUE(bar.control().Panel(0).Font); // the stored list gives every panel 宋体 9
    // The boxes say 宋体 9, equal to the bar's own font, so Apply drops the panel's font and lets it
    // follow the bar.
    page.ApplyChanges();
    EXPECT_EQ(bar.control().Panel(0).Font, nullptr);

    type("txtFontSize", "10.5");
    page.ApplyChanges();
    const FontRef own = bar.control().Panel(0).Font;
    ASSERT_TRUE(own);
    EXPECT_DOUBLE_EQ(own->Size(), 10.5);
    EXPECT_EQ(own->Charset, 134);
    EXPECT_EQ(own->Name, "宋体");
    page.ApplyChanges(); // the same font again: the object stays
    EXPECT_EQ(bar.control().Panel(0).Font, own);
}

TEST_F(Page, FontPreviewFollowsTheBoxes) {
    w<QCheckBox>("chkBold")->click();
    EXPECT_TRUE(w("txtCaption")->font().bold());
    EXPECT_TRUE(page.Changed());
}

TEST_F(Page, EmptyFontNameFailsAfterWritingTheOtherFields) {
    type("txtCaption", "kept");
    typeCombo("cmbFontName", "  ");
    // Blanks count as an empty name. The caption is written before the font, and the error does
    // not undo it.
    EXPECT_THROW(page.ApplyChanges(), StatusBarError);
    EXPECT_EQ(bar.Caption(0), "kept");
}

TEST_F(Page, InsertShowsTheNewDefaultPanel) {
    click("cmdNext");
    // Insert puts the new panel at 1, the position on show, so the old panel 1 moves to 2 with its
    // caption.
    click("cmdAdd");
    EXPECT_EQ(bar.ItemCount(), 13);
    EXPECT_EQ(text("txtIndex"), "1");
    EXPECT_EQ(text("txtCaption"), "");
    EXPECT_EQ(text("txtMinWidth"), "960");
    EXPECT_EQ(bar.Caption(2), "Morvane");
}

TEST_F(Page, BorderStyleTheListLacksStopsShowPanelWithError) {
    // AddPanel stores border style 7 unchanged, but the page's list offers just 0 to 2, so loading
    // this panel fails when it gets to that box.
    bar.control().AddPanel(0, "odd", "", 0, 960, "", 0, 7);
    QSignalSpy errors(&page, &ppgStatusBar::errorOccurred);
    EXPECT_THROW(page.SelectionChanged(), StatusBarError);
    EXPECT_EQ(text("txtCaption"), "odd"); // fields before it already loaded
}

} // namespace
