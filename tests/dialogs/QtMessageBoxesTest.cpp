#include "DialogTestSupport.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// One box to show, the key pressed in it and the answer expected.
struct KeyCase {
    const char* name;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    Qt::Key key;
    QMessageBox::StandardButton expected;
};

class RealMessageBox : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RealMessageBox, CarriesTheTitleIconAndDefaultAndAnswersKeys) {
    const KeyCase c = GetParam();
    QtMessageBoxes boxes;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton shownDefault = QMessageBox::NoButton;
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    QStringList captions;
    // These values are filled in while the box is open, apart from the answer, which is assigned
    // when show returns.
    const bool reached = whileModal<QMessageBox>(
        [&] {
            answer =
                boxes.show(nullptr, c.icon, QStringLiteral("文字"), c.buttons, c.defaultButton);
        },
        [&](QMessageBox* box) {
            title = box->windowTitle();
            icon = box->icon();
            shownDefault = box->standardButton(box->defaultButton());
            // Asking in a fixed order makes the captions comparable, since the order on screen
            // depends on the platform's button layout.
            for (QMessageBox::StandardButton b :
                 {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel, QMessageBox::Ok})
                if (box->button(b))
                    captions << box->button(b)->text();
            // Has to come last, as the key closes the box.
            QTest::keyClick(box, c.key);
        });
    ASSERT_TRUE(reached);
    EXPECT_EQ(title, QStringLiteral("Morvane企业短信平台"));
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(shownDefault, c.defaultButton);
    EXPECT_EQ(answer, c.expected);
    // Chinese button captions, as on a Chinese desktop, whatever the process's locale.
    const QStringList expected =
        c.buttons == QMessageBox::Ok
            ? QStringList{QStringLiteral("确定")}
            : QStringList{QStringLiteral("是(&Y)"), QStringLiteral("否(&N)"),
                          QStringLiteral("取消")};
    EXPECT_EQ(captions, expected);
}

// A window manager that gives every window a minimise button (openbox): a question minimised
// away would leave its owner blocked behind nothing; it comes back at once, still asking.
TEST(RealMessageBoxState, AMinimisedQuestionComesBack) {
    QtMessageBoxes boxes;
    bool back = false;
    const bool reached = whileModal<QMessageBox>(
        [&] {
            boxes.show(nullptr, QMessageBox::Question, QStringLiteral("文字"),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        },
        [&](QMessageBox* box) {
            box->setWindowState(Qt::WindowMinimized);
            QDeadlineTimer deadline(5000);
            while (box->isMinimized() && !deadline.hasExpired())
                QTest::qWait(10);
            back = !box->isMinimized() && box->isVisible();
            box->button(QMessageBox::No)->click();
        });
    ASSERT_TRUE(reached);
    EXPECT_TRUE(back);
}

const QMessageBox::StandardButtons YNC = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;

// Return gives the default button, Escape the cancelling one: with Yes as default, Escape still
// answers Cancel. A box with only OK answers Ok to Escape, as there is no other button.
INSTANTIATE_TEST_SUITE_P(
    Keys, RealMessageBox,
    ::testing::Values(KeyCase{"EnterOnSaveQuestionIsCancel", QMessageBox::Question, YNC,
                              QMessageBox::Cancel, Qt::Key_Return, QMessageBox::Cancel},
                      KeyCase{"EnterOnCreateQuestionIsYes", QMessageBox::Question, YNC,
                              QMessageBox::Yes, Qt::Key_Return, QMessageBox::Yes},
                      KeyCase{"EscOnQuestionIsCancel", QMessageBox::Question, YNC, QMessageBox::Yes,
                              Qt::Key_Escape, QMessageBox::Cancel},
                      KeyCase{"EnterOnErrorIsOk", QMessageBox::Critical, QMessageBox::Ok,
                              QMessageBox::Ok, Qt::Key_Return, QMessageBox::Ok},
                      KeyCase{"EscOnInformationIsOk", QMessageBox::Information, QMessageBox::Ok,
                              QMessageBox::Ok, Qt::Key_Escape, QMessageBox::Ok}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

} // namespace
