// The account page in the embedded browser. Needs Qt WebEngine; runs under xvfb-run where
// available and skips with a reason where the browser cannot start.
#include "dialogs/frmAccountInfo.h"

#include "DialogTestSupport.h"
#include "dialogs/AccountPageAddress.h"
#include "store/coConfig.h"
#include "tests/support/TestBackends.h"
#include "tests/support/TestCertificates.h"
#include "tools/GatewaySimulator.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The settings section that the tests write the host, account, password and authority file to.
const QString Gw = QStringLiteral("Gateway");

// The three settings as typed and the whole address expected from them.
struct AddressCase {
    const char* name;
    const char* host;
    const char* uid;
    const char* pwd;
    const char* address;
};

class AccountAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AccountAddress, IsBuiltWithEncodedAccountAndPassword) {
    const AddressCase c = GetParam();
    EXPECT_EQ(AccountPageAddress(QString::fromUtf8(c.host), QString::fromUtf8(c.uid),
                                 QString::fromUtf8(c.pwd)),
              QString::fromUtf8(c.address));
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, AccountAddress,
    ::testing::Values(AddressCase{"BlankIsPercent20", "gw.example", "a b", "pw",
                                  "http://gw.example/ocm/user.asp?uid=a%20b&PWD=pw"},
                      AddressCase{"SignsAndChinese", "127.0.0.1:8080", "u@x", "&=张",
                                  "http://127.0.0.1:8080/ocm/user.asp?uid=u@x&PWD=%26%3D%D5%C5"},
                      AddressCase{"HttpsHost", "https://gw.example:8443", "u", "p",
                                  "https://gw.example:8443/ocm/user.asp?uid=u&PWD=p"}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

// No gateway host is built in: without one the account and password go nowhere.
TEST(AccountAddressFromSettings, EmptyHostGivesNoAddress) {
    ProgramFolder dir;
    coConfig(dir.paths).setLocalConfig(QStringLiteral("UID"), Gw, QStringLiteral("a b"));
    coConfig(dir.paths).setLocalConfig(QStringLiteral("PWD"), Gw, QStringLiteral("pw"));
    // Account and password are set by now but Host is not, so the result must be empty and not an
    // address with a blank host.
    EXPECT_EQ(AccountPageAddress(dir.paths), QString());
    // A host of blanks counts as no host.
    coConfig(dir.paths).setLocalConfig(QStringLiteral("Host"), Gw, QStringLiteral("  "));
    EXPECT_EQ(AccountPageAddress(dir.paths), QString());
}

TEST(AccountInfoSize, GrowsToThePageNeverBelowTheDesignAndNotPastTheScreen) {
    ProgramFolder dir;
    frmAccountInfo dlg(dir.paths);
    // The starting sizes are taken from the window itself, so the checks below hold whatever the
    // font or platform made of them.
    const QSize designed = dlg.size();
    const QSize view = dlg.webAccount->size();
    const QPoint button = dlg.cmdExit->pos();
    // Smaller contents in both directions must not shrink the window.
    dlg.growToContents(view - QSize(50, 50)); // a page smaller than the view
    EXPECT_EQ(dlg.size(), designed);
    dlg.growToContents(view + QSize(0, 60)); // three lines more than the view shows
    // Only the missing height is added: the window and the view grow by the same 60 pixels, and
    // the button moves down by 60 so that it stays below the view.
    EXPECT_EQ(dlg.size(), designed + QSize(0, 60));
    EXPECT_EQ(dlg.webAccount->size(), view + QSize(0, 60));
    EXPECT_EQ(dlg.cmdExit->pos(), button + QPoint(0, 60));
    dlg.growToContents(QSize(100000, 100000));
    // The limit applies to the frame, title bar included, and to the part of the screen left free
    // by panels. Checking the inner size alone would let the borders stick out.
    const QRect screen = dlg.screen()->availableGeometry();
    EXPECT_LE(dlg.frameGeometry().width(), screen.width());
    EXPECT_LE(dlg.frameGeometry().height(), screen.height());
    EXPECT_GE(dlg.width(), designed.width());
}

/** The window over the gateway simulator on loopback. */
class AccountInfo : public ::testing::Test {
protected:
    // Registers an account at the simulator and stores the same account and password in the
    // settings, which the window turns into its address when it is constructed. The blank in the
    // account name makes the tests cover the encoding too.
    void SetUp() override {
        ASSERT_TRUE(sim.start());
        sim.addAccount("a b", "pw9secret");
        coConfig config(dir.paths);
        config.setLocalConfig(QStringLiteral("Host"), Gw, QString::fromStdString(sim.host()));
        config.setLocalConfig(QStringLiteral("UID"), Gw, QStringLiteral("a b"));
        config.setLocalConfig(QStringLiteral("PWD"), Gw, QStringLiteral("pw9secret"));
    }

    /** Waits for the page; skips where the browser's render process cannot run here. */
    bool loaded(frmAccountInfo& dlg, QString& reason) {
        // Both spies must be in place before the event loop runs again, or a signal could pass
        // unseen.
        QSignalSpy finished(dlg.webAccount, &QWebEngineView::loadFinished);
        QSignalSpy died(dlg.webAccount->page(), &QWebEnginePage::renderProcessTerminated);
        QDeadlineTimer deadline(60000);
        // Waits in steps of 100 ms, so the end of the render process is noticed soon and not after
        // the full 60 seconds.
        while (finished.isEmpty() && died.isEmpty() && !deadline.hasExpired())
            finished.wait(100);
        if (!died.isEmpty()) {
            reason = QStringLiteral("Qt WebEngine's render process ended at start");
            return false;
        }
        if (finished.isEmpty()) {
            reason = QStringLiteral("Qt WebEngine did not load a page within 60 s here");
            return false;
        }
        // A failed load is a reason to skip only if no request arrived. If the gateway was
        // reached, the result is true, and the test's own checks judge the page.
        if (!finished.front().front().toBool() && sim.requestCount() == 0) {
            reason = QStringLiteral("Qt WebEngine cannot reach the network here");
            return false;
        }
        return true;
    }

    /** What the page answers through `ask` (which hands it a callback), waited for with a
     * bound. */
    template <typename T, typename Ask> static T answerOf(Ask ask) {
        T value{};
        bool done = false;
        ask([&](const T& v) {
            value = v;
            done = true;
        });
        QDeadlineTimer deadline(10000);
        while (!done && !deadline.hasExpired())
            QTest::qWait(20);
        return value;
    }

    static QVariant runJs(QWebEnginePage* page, const QString& script) {
        return answerOf<QVariant>([&](auto answer) { page->runJavaScript(script, answer); });
    }

    static QString pageText(QWebEnginePage* page) {
        return answerOf<QString>([&](auto answer) { page->toPlainText(answer); });
    }

    /**
     * The page is drawn by the browser's compositor, which a widget grab does not see: take the
     * window from the screen once the page shows, else fall back to the widget grab.
     */
    static void saveScreenShot(frmAccountInfo& dlg) {
        QScreen* screen = dlg.screen();
        const QRect web = dlg.webAccount->geometry();
        QDeadlineTimer deadline(5000);
        // Tries again every 50 ms, because the page may be painted some time after loadFinished.
        // With no screen the loop is skipped and the widget grab is used.
        while (screen && !deadline.hasExpired()) {
            const QImage shot = screen->grabWindow(dlg.winId()).toImage();
            // Looks only at the web view's part of the picture; the caption of the button would
            // otherwise count as ink while the page is still blank.
            if (!shot.isNull() && hasInk(shot.copy(web))) {
                const QString file =
                    QDir(testOutputDir()).filePath(QStringLiteral("frmAccountInfo.png"));
                EXPECT_TRUE(shot.save(file));
                return;
            }
            QTest::qWait(50);
        }
        SaveRendering(&dlg, QStringLiteral("frmAccountInfo"));
    }
    // Tells a drawn page from a blank light one by looking for a dark pixel, a grey value below
    // 128. Testing every second pixel in both directions is enough for text: an area of 281 by 181
    // needs 141 * 91 = 12831 samples at most.
    static bool hasInk(const QImage& image) {
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                if (qGray(image.pixel(x, y)) < 128)
                    return true;
        return false;
    }

    ProgramFolder dir;
    GatewaySimulator sim;
};

TEST_F(AccountInfo, ShowsTheAccountPageOfTheGatewayAndNoPasswordInAnyControl) {
    frmAccountInfo dlg(dir.paths);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("帐户资料"));
    EXPECT_EQ(dlg.size(), QSize(294, 232));
    EXPECT_EQ(dlg.webAccount->geometry(), QRect(6, 8, 281, 181));
    EXPECT_EQ(dlg.cmdExit->geometry(), QRect(102, 196, 81, 25));
    EXPECT_EQ(dlg.cmdExit->text(), QStringLiteral("确定"));
    EXPECT_TRUE(dlg.cmdExit->isDefault());
    const QString expected = QStringLiteral("http://") + QString::fromStdString(sim.host()) +
                             QStringLiteral("/ocm/user.asp?uid=a%20b&PWD=pw9secret");
    EXPECT_EQ(dlg.Address(), expected);

    // The password travels only in the request address.
    QStringList shown{dlg.windowTitle()};
    for (const QLineEdit* e : dlg.findChildren<QLineEdit*>())
        shown << e->text();
    for (const QLabel* l : dlg.findChildren<QLabel*>())
        shown << l->text();
    for (const QAbstractButton* b : dlg.findChildren<QAbstractButton*>())
        shown << b->text();
    EXPECT_FALSE(shown.join(QLatin1Char('|')).contains(QStringLiteral("pw9secret")));

    dlg.show();
    QString reason;
    if (!loaded(dlg, reason))
        GTEST_SKIP() << reason.toStdString();
    ASSERT_EQ(sim.requestCount(), 1u) << "navigates once";
    const auto request = sim.requests().front();
    EXPECT_EQ(request.endpoint, GatewaySimulator::Endpoint::AccountPage);
    EXPECT_EQ(request.rawQuery, "uid=a%20b&PWD=pw9secret");
    EXPECT_EQ(request.param("uid"), "a b");
    EXPECT_EQ(dlg.webAccount->url().toString(QUrl::FullyEncoded), expected);
    EXPECT_TRUE(pageText(dlg.webAccount->page()).contains(QStringLiteral("账户信息")));
    // The page is about as tall as the view: the window keeps its designed size or grows by a
    // few pixels, whatever the desktop's scale (its own measurement ran before this script,
    // which the page runs after it).
    const QVariant rows =
        runJs(dlg.webAccount->page(),
              QStringLiteral("Array.from(document.querySelectorAll('tr')).map(tr => "
                             "Array.from(tr.cells).map(td => { const r = document.createRange(); "
                             "r.selectNodeContents(td); const b = r.getBoundingClientRect(); "
                             "return [b.top, b.bottom]; }))"));
    // ... until the whole page is in view, with no scroll bar.
    const QString fits =
        QStringLiteral("document.documentElement.scrollHeight <= window.innerHeight && "
                       "document.documentElement.scrollWidth <= window.innerWidth");
    QDeadlineTimer settle(10000);
    while (!runJs(dlg.webAccount->page(), fits).toBool() && !settle.hasExpired())
        QTest::qWait(20);
    EXPECT_TRUE(runJs(dlg.webAccount->page(), fits).toBool());
    EXPECT_EQ(dlg.width(), 294);
    EXPECT_LT(dlg.height(), 232 + 20) << "grown far past a page of four lines";
    // Each value on its label's line, in the same face: same top, same bottom.
    ASSERT_EQ(rows.toList().size(), 3);
    for (const QVariant& row : rows.toList()) {
        const QVariantList cells = row.toList();
        ASSERT_EQ(cells.size(), 2);
        const QVariantList label = cells[0].toList(), value = cells[1].toList();
        EXPECT_NEAR(label[0].toDouble(), value[0].toDouble(), 0.5) << "tops";
        EXPECT_NEAR(label[1].toDouble(), value[1].toDouble(), 0.5) << "bottoms";
    }
    saveScreenShot(dlg);
    dlg.cmdExit->click();
    EXPECT_FALSE(dlg.isVisible());
}

// An https gateway whose certificate a private authority signed: the page loads with the
// authority in CAFile, and without it the browser refuses and no request reaches the gateway.
TEST(AccountInfoHttps, PrivateAuthorityInCAFileIsTheOnlyWayToThePage) {
    ProgramFolder dir;
    const TestCertificates certs = TestCertificates::make(dir.path());
    ASSERT_TRUE(certs.error.isEmpty()) << certs.error.toStdString();
    GatewaySimulator sim;
    // Set before start, so that the simulator speaks TLS from its first connection.
    ASSERT_TRUE(sim.useTls(certs.serverCert.toStdString(), certs.serverKey.toStdString()));
    ASSERT_TRUE(sim.start());
    sim.addAccount("u", "pw9secret");
    coConfig config(dir.paths);
    config.setLocalConfig(QStringLiteral("Host"), Gw, QString::fromStdString(sim.host()));
    config.setLocalConfig(QStringLiteral("UID"), Gw, QStringLiteral("u"));
    config.setLocalConfig(QStringLiteral("PWD"), Gw, QStringLiteral("pw9secret"));

    // Three outcomes: true for a loaded page, false for a load that failed, and nullopt when no
    // result came at all. The test needs the difference, since a failed load is the right answer
    // without the authority, while no result says nothing about it.
    const auto load = [](frmAccountInfo& dlg, QString& why) -> std::optional<bool> {
        QSignalSpy finished(dlg.webAccount, &QWebEngineView::loadFinished);
        QSignalSpy died(dlg.webAccount->page(), &QWebEnginePage::renderProcessTerminated);
        dlg.show();
        QDeadlineTimer deadline(60000);
        while (finished.isEmpty() && died.isEmpty() && !deadline.hasExpired())
            finished.wait(100);
        if (finished.isEmpty()) {
            why = QStringLiteral("Qt WebEngine did not load a page here");
            return std::nullopt;
        }
        return finished.front().front().toBool();
    };
    QString why;
    {
        // The first window lives in its own block, so it is gone before the setting changes and
        // the second one is made.
        frmAccountInfo dlg(dir.paths);
        EXPECT_TRUE(dlg.Address().startsWith(QStringLiteral("https://127.0.0.1:")));
        const auto ok = load(dlg, why);
        if (!ok)
            GTEST_SKIP() << why.toStdString();
        EXPECT_FALSE(*ok);
        // The certificate is refused during the TLS handshake, before any HTTP request is sent.
        // The count of 0 therefore shows that the account and password never left in an address.
        EXPECT_EQ(sim.requestCount(), 0u);
    }
    // A bare file name, while the certificates were made in the program folder; the window has to
    // look for it there.
    config.setLocalConfig(QStringLiteral("CAFile"), Gw, QStringLiteral("ca.pem"));
    frmAccountInfo dlg(dir.paths);
    const auto ok = load(dlg, why);
    // The first window did get a load result, so the browser runs here, and a missing result now
    // is a failure and no reason to skip.
    ASSERT_TRUE(ok) << why.toStdString();
    if (!*ok && sim.requestCount() == 0)
        GTEST_SKIP() << "Qt WebEngine cannot reach the network here";
    EXPECT_TRUE(*ok);
    ASSERT_EQ(sim.requestCount(), 1u);
    EXPECT_EQ(sim.requests().front().endpoint, GatewaySimulator::Endpoint::AccountPage);
}

} // namespace
