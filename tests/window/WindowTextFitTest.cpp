// Forms grow where this machine's face draws their texts wider than the designed "宋体" (never
// below the designed size): the quit question keeps its designed line breaks, the designer's
// page shows its captions and list items whole.
#include "statusbar/ppgStatusBar.h"
#include "tests/support/TestBackends.h"
#include "tests/window/WindowRig.h"
#include "ui/DesignedFont.h"
#include "ui/TextFit.h"
#include "ui/Twips.h"
#include "window/frmPrompt.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(TextFit, DesignedWidthsAreOneEmForChineseAndHalfForLatin) {
    struct Case {
        QString text;
        double ems;
    } cases[] = {
        {QStringLiteral("确定"), 2},
        {QStringLiteral("OK"), 1},
        {QStringLiteral("【Morvane企业短信平台】"), 2 + 3.5 + 6},
        {QStringLiteral("１２"), 2}, // full-width digits
        {QString(), 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(TextFit::designedEms(c.text), c.ems) << qPrintable(c.text);
    EXPECT_GE(TextFit::widening(SongtiFont(9), QStringLiteral("DateFormat:")), 1.0);
    EXPECT_EQ(TextFit::widening(SongtiFont(9), QString()), 1.0);

    // Not wider: nothing moves.
    QWidget form;
    form.setFixedSize(200, 100);
    auto* label = new QLabel(QStringLiteral("x"), &form);
    label->setGeometry(10, 20, 50, 16);
    TextFit::growAcross(&form, 1.0);
    EXPECT_EQ(form.size(), QSize(200, 100));
    EXPECT_EQ(label->geometry(), QRect(10, 20, 50, 16));
    TextFit::growAcross(&form, 1.5);
    EXPECT_EQ(form.size(), QSize(300, 100));
    EXPECT_EQ(label->geometry(), QRect(15, 20, 75, 16));
}

/** The lines `label` breaks its text into at its width. */
QStringList brokenLines(const QLabel* label) {
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label->contentsRect().width());
        lines << label->text().mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

TEST(TextFit, TheQuitQuestionKeepsItsDesignedLinesAndStaysWhole) {
    const QString question = QStringLiteral("确定要退出【Morvane企业短信平台】吗？");
    frmPrompt prompt;
    QSize shown;
    QStringList lines;
    bool whole = false;
    WindowRig::answerNextModal([&](QWidget*) {
        shown = prompt.size();
        lines = brokenLines(prompt.lblPrompt);
        whole = prompt.lblPrompt->heightForWidth(prompt.lblPrompt->width()) <=
                prompt.lblPrompt->height();
        prompt.grab().save(testOutputDir() + QStringLiteral("/frmPrompt-quit.png"));
        prompt.cmdESC->click();
    });
    EXPECT_FALSE(prompt.Prompt(question));
    EXPECT_GE(shown.width(), Twips::px(3705));
    EXPECT_GE(shown.height(), Twips::px(1725));
    EXPECT_TRUE(whole) << "the whole question is in view";
    // As many lines as the designed face takes at the designed width.
    const int designedLines =
        int(std::ceil(TextFit::designedEms(question) *
                      QFontInfo(prompt.lblPrompt->font()).pixelSize() / Twips::px(3135)));
    EXPECT_LE(lines.size(), designedLines) << qPrintable(lines.join(u'|'));
    // The product's name is not broken across lines.
    bool nameWhole = false;
    for (const QString& line : lines)
        nameWhole = nameWhole || line.contains(QStringLiteral("【Morvane企业短信平台】"));
    EXPECT_TRUE(nameWhole) << qPrintable(lines.join(u'|'));
    // Nor is the question's end left alone on a line of its own ("吗？").
    EXPECT_TRUE(lines.size() == 1 || lines.last().trimmed().size() > 2)
        << qPrintable(lines.join(u'|'));
    // The buttons stay under the question, side by side inside the form.
    EXPECT_GE(prompt.cmdYES->y(), prompt.lblPrompt->geometry().bottom());
    EXPECT_LE(prompt.cmdESC->geometry().right(), shown.width());
}

TEST(TextFit, TheDesignersPageShowsItsCaptionsAndItemsWhole) {
    ppgStatusBar page;
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_GE(page.width(), Twips::px(5955));
    for (const QComboBox* c : page.findChildren<QComboBox*>()) {
        double longest = 0;
        for (int i = 0; i < c->count(); ++i)
            longest = std::max(longest, QFontMetricsF(c->font()).horizontalAdvance(c->itemText(i)));
        EXPECT_GE(TextFit::comboTextWidth(c), std::floor(longest)) << qPrintable(c->objectName());
    }
    // Each caption ends before the box beside it.
    const auto* caption = page.findChild<QLabel*>(QStringLiteral("lblCaption5"));
    const auto* box = page.findChild<QLineEdit*>(QStringLiteral("txtDateFormat"));
    ASSERT_TRUE(caption && box);
    EXPECT_EQ(caption->text(), QStringLiteral("DateFormat:"));
    EXPECT_LE(caption->x() + caption->sizeHint().width(), box->x());
    page.grab().save(testOutputDir() + QStringLiteral("/ppgStatusBar-fit.png"));
}

} // namespace
