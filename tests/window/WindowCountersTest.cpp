// The counters of a busy station: a million rows and more in MTSMS, every digit of every counter
// shown in the status bar at the window's designed size, after it was made smaller and back,
// and while the bar's timer ticks.
#include "statusbar/MainWindowPanels.h"
#include "statusbar/ucStatusBar.h"
#include "tests/window/WindowOnStore.h"
#include "window/frmMain.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class BusyStationCounters : public WindowOnStore {
protected:
    void SetUp() override {
        WindowOnStore::SetUp();
        if (HasFatalFailure())
            return;
        // A day's rows, all finished, so that the window only counts: 1,111,111 sent and
        // 123,456 refused; and 1,000,000 incoming messages of today.
        db.connection().Execute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1234567) "
            "INSERT INTO MTSMS (DesAddr, Content, CurrStatu) "
            "SELECT '13800000000', 'm', CASE WHEN i <= 1111111 THEN 1 ELSE 2 END FROM n"));
        db.connection().Execute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
            "INSERT INTO MOSMS (ReceiveAddr, SourceAddr, Content) "
            "SELECT '10657', '13900000000', 'm' FROM n"));
    }

    /** Every counter shows its whole number, inside its own box and inside the window. */
    static void expectWhole(const frmMain& w, const char* when) {
        SCOPED_TRACE(when);
        const QMap<QString, QString> expected = {
            {QStringLiteral("total"), QStringLiteral("1234567")},
            {QStringLiteral("normal"), QStringLiteral("0")},
            {QStringLiteral("successed"), QStringLiteral("1111111")},
            {QStringLiteral("failed"), QStringLiteral("123456")},
            {QStringLiteral("mosms"), QStringLiteral("1000000")}};
        const StatusBarControl& bar = w.stb->control();
        for (const QString& key : mainWindowCounterKeys()) {
            SCOPED_TRACE(qPrintable(key));
            const int i = bar.GetItemIndex(key);
            const QLabel* label = w.stb->panelLabel(i);
            EXPECT_EQ(label->text().toStdString(), expected.value(key).toStdString());
            EXPECT_FALSE(bar.Panel(i).Truncated);
            EXPECT_TRUE(label->isVisible());
            EXPECT_GE(label->width(), label->sizeHint().width());
            // The text ends inside the panel's box (30 twips short of its band) ...
            const float band = i + 1 < bar.ItemCount() ? bar.PanelLeft(i + 1)
                                                       : bar.Panel(i).Left + bar.ActualMinWidth(i);
            EXPECT_LE((label->x() + label->width()) * 15, band - 30);
            // ... and the bar inside the window.
            EXPECT_LE(label->mapTo(&w, QPoint(label->width(), 0)).x(), w.width());
        }
        EXPECT_LE(w.stb->width(), w.width());
    }
};

TEST_F(BusyStationCounters, EveryDigitAtTheDesignedSizeSmallerAndBack) {
    frmMain w(rig.paths, rig.clock, rig.timers);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    rig.timers.advance(100); // the start-up pass counts the tables
    QCoreApplication::processEvents();
    ASSERT_EQ(w.stb->Caption(QStringLiteral("total")), QStringLiteral("1234567"));
    expectWhole(w, "first show");
    ASSERT_TRUE(w.grab().save(testOutputDir() + QStringLiteral("/counters-1234567.png")));

    const QSize designed(586, 437);
    for (const QSize size : {QSize(300, 437), designed, QSize(900, 437), designed}) {
        w.resize(size);
        QCoreApplication::processEvents();
        expectWhole(w, qPrintable(QStringLiteral("resized to %1").arg(size.width())));
    }
    // The cut text of a panel scrolls with the bar's timer; a counter is never cut.
    for (int tick = 0; tick < 3; ++tick)
        w.stb->control().OnTimerTick();
    expectWhole(w, "after the timer ticked");
    w.requestClose(2);
}

} // namespace
