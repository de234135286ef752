#include "dialogs/frmGWSetting.h"

#include "DialogTestSupport.h"
#include "store/coConfig.h"
#include "ui/TextFit.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace {

const QString Gw = QStringLiteral("Gateway");

class GWSetting : public ::testing::Test {
protected:
    QString stored(const char* key) const {
        return coConfig(dir.paths).LocalConfig(QString::fromUtf8(key), Gw);
    }
    void store(const char* key, const QString& value) {
        coConfig(dir.paths).setLocalConfig(QString::fromUtf8(key), Gw, value);
    }
    ProgramFolder dir;
};

/** The designed geometry, grown across by `factor` as TextFit::growAcross grows a form. */
QRect across(const QRect& designed, double factor) {
    const auto scaled = [factor](int v) { return int(std::ceil(v * factor)); };
    return {scaled(designed.x()), designed.y(), scaled(designed.width()), designed.height()};
}

TEST_F(GWSetting, LaysOutTheFormInTwips) {
    frmGWSetting dlg(dir.paths);
    // Exactly the designed twips where this machine's face is no wider than the designed one;
    // grown across by as much as it is wider otherwise.
    const double f = TextFit::neededAcross(&dlg);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("短信网关连接参数"));
    EXPECT_EQ(dlg.size(), across(QRect(0, 0, 261, 159), f).size());
    EXPECT_EQ(dlg.fraSetting->geometry(), across(QRect(6, 4, 247, 117), f));
    EXPECT_TRUE(dlg.fraSetting->title().isEmpty());
    EXPECT_EQ(dlg.txtGW_Host->geometry(), across(QRect(80, 18, 155, 23), f));
    EXPECT_EQ(dlg.txtGW_UID->geometry(), across(QRect(80, 50, 155, 23), f));
    EXPECT_EQ(dlg.txtGW_PWD->geometry(), across(QRect(80, 82, 155, 23), f));
    EXPECT_EQ(dlg.cmdYES->geometry(), across(QRect(58, 130, 69, 21), f));
    EXPECT_EQ(dlg.cmdESC->geometry(), across(QRect(136, 130, 69, 21), f));
    const QStringList captions{dlg.lblCaption[0]->text(), dlg.lblCaption[1]->text(),
                               dlg.lblCaption[2]->text()};
    EXPECT_EQ(captions, (QStringList{"网关地址：", "登录帐号：", "登录口令："}));
    EXPECT_EQ(dlg.cmdYES->text(), QStringLiteral("确定(&O)"));
    EXPECT_EQ(dlg.cmdESC->text(), QStringLiteral("取消(&C)"));
    EXPECT_EQ(dlg.txtGW_PWD->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg.txtGW_PWD->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter), '*');
    EXPECT_FALSE(dlg.windowIcon().isNull());
    EXPECT_EQ(dlg.font().pointSizeF(), 10.5);
    EXPECT_EQ(dlg.txtGW_Host->font().pointSizeF(), 9);
    dlg.show();
    SaveRendering(&dlg, QStringLiteral("frmGWSetting"));
}

// Where this machine's face draws the captions and buttons wider than the designed 宋体 the form
// grows across, never below its designed size, and every text stays whole in its place.
TEST_F(GWSetting, GrowsAcrossToShowItsTextsNeverBelowTheDesignedSize) {
    frmGWSetting dlg(dir.paths);
    const double f = TextFit::neededAcross(&dlg);
    EXPECT_EQ(dlg.width(), across(QRect(0, 0, 261, 159), f).width());
    EXPECT_GE(dlg.width(), 261);
    EXPECT_EQ(dlg.height(), 159);
    for (const QLabel* caption : dlg.lblCaption) {
        // Each caption ends before its box, and the boxes end inside the frame.
        EXPECT_LE(caption->x() + caption->sizeHint().width(), dlg.txtGW_Host->x())
            << qPrintable(caption->text());
    }
    EXPECT_LE(dlg.txtGW_Host->geometry().right(), dlg.fraSetting->width());
    EXPECT_LE(dlg.fraSetting->geometry().right(), dlg.width());
    for (const QPushButton* b : {dlg.cmdYES, dlg.cmdESC}) {
        const QString text = QString(b->text()).remove(u'&');
        EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(text), b->width());
        EXPECT_LE(b->geometry().right(), dlg.width());
    }
    EXPECT_LT(dlg.cmdYES->geometry().right(), dlg.cmdESC->x());
    dlg.show();
    EXPECT_EQ(cutTexts(&dlg), QStringList());
    SaveRendering(&dlg, QStringLiteral("frmGWSetting-fit"));
}

// A refused log-on's reason spans the frame as wide as the form has grown (it kept the
// designed width and ended short of a frame grown for a wider face).
TEST_F(GWSetting, TheRefusalSpansTheFrameOfAGrownForm) {
    frmGWSetting dlg(dir.paths);
    TextFit::growAcross(&dlg, 1.25); // as a face a quarter wider grows it
    const QSize grown = dlg.size();
    dlg.showRefusal(QStringLiteral("-2 帐号或密码错误！"));
    ASSERT_NE(dlg.lblRefusal, nullptr);
    EXPECT_EQ(dlg.lblRefusal->x(), dlg.fraSetting->x());
    EXPECT_EQ(dlg.lblRefusal->width(), dlg.fraSetting->width());
    EXPECT_EQ(dlg.width(), grown.width());
    EXPECT_GT(dlg.height(), grown.height());
    EXPECT_LE(dlg.lblRefusal->geometry().bottom(), dlg.fraSetting->y());
}

// No gateway host is built in: the box starts empty, with a placeholder saying what it takes.
TEST_F(GWSetting, EmptyHostShowsAnEmptyBoxWithAPlaceholder) {
    frmGWSetting dlg(dir.paths);
    dlg.show();
    EXPECT_EQ(dlg.txtGW_Host->text(), QString());
    EXPECT_EQ(dlg.txtGW_Host->placeholderText(), QStringLiteral("例如 127.0.0.1:8080"));
    EXPECT_TRUE(dlg.Canceled());
    dlg.cmdYES->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.Canceled());
    EXPECT_EQ(stored("Host"), QString());
}

// A password stored with another key file reads as empty: the password box says why, with the
// text the log-on's diagnostics give, and no secret.
TEST_F(GWSetting, PasswordOfAnotherKeyFileIsExplainedInItsBox) {
    const QByteArray mine = qgetenv("SMSCLIENT_KEY_FILE");
    QTemporaryDir other;
    qputenv("SMSCLIENT_KEY_FILE", (other.path() + QStringLiteral("/k")).toUtf8());
    store("PWD", QStringLiteral("other-pw"));
    qputenv("SMSCLIENT_KEY_FILE", mine);
    frmGWSetting dlg(dir.paths);
    EXPECT_EQ(dlg.txtGW_PWD->text(), QString());
    const QString said = dlg.txtGW_PWD->placeholderText();
    EXPECT_TRUE(said.contains(QStringLiteral("Gateway.PWD"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("cannot be unprotected with the key file")))
        << said.toStdString();
    EXPECT_EQ(dlg.txtGW_PWD->toolTip(), said);
    EXPECT_FALSE(said.contains(QStringLiteral("other-pw")));
    // The box is too narrow for it: the reason is also above the fields, all of it in view.
    EXPECT_EQ(dlg.unreadablePassword(), said);
    ASSERT_NE(dlg.lblRefusal, nullptr);
    EXPECT_EQ(dlg.lblRefusal->text(), said);
    EXPECT_LE(dlg.lblRefusal->geometry().bottom(), dlg.fraSetting->y());
    EXPECT_GE(dlg.lblRefusal->height(), dlg.lblRefusal->heightForWidth(dlg.lblRefusal->width()));
}

// Enter in any field confirms, as 确定 does; the focus need not be on the button.
TEST_F(GWSetting, EnterInAFieldConfirms) {
    frmGWSetting dlg(dir.paths);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.txtGW_Host->setText(QStringLiteral("gw.example"));
    dlg.txtGW_PWD->setFocus();
    QTest::keyClick(dlg.txtGW_PWD, Qt::Key_Return);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.Canceled());
    EXPECT_EQ(stored("Host"), QStringLiteral("gw.example"));
}

TEST_F(GWSetting, ShowsStoredValuesTrimmedAndSavesHostPwdUidInOrderTrimmed) {
    store("UID", QStringLiteral(" old "));
    store("PWD", QStringLiteral("  oldpw "));
    store("Host", QStringLiteral("  gw.example  "));
    {
        frmGWSetting dlg(dir.paths);
        EXPECT_EQ(dlg.txtGW_Host->text(), QStringLiteral("gw.example"));
        EXPECT_EQ(dlg.txtGW_UID->text(), QStringLiteral("old"));
        EXPECT_EQ(dlg.txtGW_PWD->text(), QStringLiteral("oldpw"));
    }
    ProgramFolder fresh;
    frmGWSetting dlg(fresh.paths);
    dlg.show();
    dlg.txtGW_Host->setText(QStringLiteral("  10.0.0.1 "));
    dlg.txtGW_UID->setText(QStringLiteral(" acct "));
    dlg.txtGW_PWD->setText(QStringLiteral(" secret  "));
    dlg.cmdYES->click();
    EXPECT_EQ(fresh.keysOf(Gw), (QStringList{"Host", "PWD", "UID"}));
    coConfig config(fresh.paths);
    EXPECT_EQ(config.LocalConfig(QStringLiteral("Host"), Gw), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(config.LocalConfig(QStringLiteral("UID"), Gw), QStringLiteral("acct"));
    EXPECT_EQ(config.LocalConfig(QStringLiteral("PWD"), Gw), QStringLiteral("secret"));
    EXPECT_FALSE(fresh.iniText().contains(QStringLiteral("secret")));
}

// The https form of the host is taken as it is written and shown again.
TEST_F(GWSetting, HttpsHostIsSavedAndShownAsWritten) {
    {
        frmGWSetting dlg(dir.paths);
        dlg.show();
        dlg.txtGW_Host->setText(QStringLiteral(" https://gw.example:8443 "));
        dlg.cmdYES->click();
        EXPECT_FALSE(dlg.Canceled());
    }
    EXPECT_EQ(stored("Host"), QStringLiteral("https://gw.example:8443"));
    frmGWSetting again(dir.paths);
    EXPECT_EQ(again.txtGW_Host->text(), QStringLiteral("https://gw.example:8443"));
}

TEST_F(GWSetting, EmptyFieldsAreSavedAsTheyAre) {
    store("UID", QStringLiteral("acct"));
    frmGWSetting dlg(dir.paths);
    dlg.show();
    dlg.txtGW_UID->clear();
    dlg.cmdYES->click();
    EXPECT_EQ(stored("UID"), QString());
    EXPECT_FALSE(dlg.Canceled());
}

TEST_F(GWSetting, SaveThatFailsPartWayKeepsWhatWasWrittenAndCanceledAndStillCloses) {
    frmGWSetting dlg(dir.paths);
    dlg.show();
    dlg.txtGW_Host->setText(QStringLiteral("gw.example"));
    dlg.txtGW_UID->setText(QStringLiteral("acct"));
    dlg.txtGW_PWD->setText(QStringLiteral("secret"));
    // No key file can be made under a plain file, so the password cannot be stored protected.
    const QByteArray keyFile = qgetenv("SMSCLIENT_KEY_FILE");
    qputenv("SMSCLIENT_KEY_FILE", (dir.paths.iniFile + QStringLiteral("/secret.key")).toUtf8());
    dlg.cmdYES->click();
    qputenv("SMSCLIENT_KEY_FILE", keyFile);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dlg.Canceled());
    EXPECT_EQ(dir.keysOf(Gw), QStringList{QStringLiteral("Host")}) << "Host first, then PWD";
    EXPECT_FALSE(dir.iniText().contains(QStringLiteral("secret")));
}

TEST_F(GWSetting, UnwritableFileLeavesCanceled) {
    ProgramPaths unwritable = dir.paths;
    unwritable.iniFile = dir.path() + QStringLiteral("/missing/smsclient.ini");
    frmGWSetting dlg(unwritable);
    dlg.show();
    dlg.cmdYES->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dlg.Canceled());
}

enum class CloseBy { CancelButton, Esc, CloseBox };

class GWSettingClose : public GWSetting, public ::testing::WithParamInterface<CloseBy> {};

TEST_P(GWSettingClose, LeavesCanceledTrueAndWritesNothing) {
    frmGWSetting dlg(dir.paths);
    dlg.show();
    dlg.txtGW_UID->setText(QStringLiteral("acct"));
    switch (GetParam()) {
    case CloseBy::CancelButton:
        dlg.cmdESC->click();
        break;
    case CloseBy::Esc:
        QTest::keyClick(&dlg, Qt::Key_Escape);
        break;
    case CloseBy::CloseBox:
        dlg.close();
        break;
    }
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dlg.Canceled());
    EXPECT_TRUE(dir.keysOf(Gw).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Ways, GWSettingClose,
                         ::testing::Values(CloseBy::CancelButton, CloseBy::Esc, CloseBy::CloseBox));

} // namespace
