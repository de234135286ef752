// The designer's panel list in the station: a list the designer saved (OK asks for a file when
// it started from the main window's list) is what the main window's bar shows at its next
// start; a file that cannot be used leaves the designed panels and one log line.
#include "statusbar/MainWindowPanels.h"
#include "statusbar/StatusBarDesigner.h"
#include "statusbar/ppgStatusBar.h"
#include "statusbar/ucStatusBar.h"
#include "tests/support/TestBackends.h"
#include "tests/window/WindowRig.h"
#include "ui/CenterForm.h"
#include "window/frmMain.h"

#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class WindowPanelList : public ::testing::Test {
protected:
    void SetUp() override {
        rig.configureStore();
        // A gateway nobody answers on: the start-up pass retries later rather than asking.
        rig.configureAccount(QStringLiteral("127.0.0.1:9"));
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    /** Lines of the log box naming the panel list file. */
    static QStringList panelLines(const frmMain& w) {
        return w.txtLog->toPlainText().split(u'\n').filter(QStringLiteral("状态栏面板文件"));
    }
    WindowRig rig;
};

TEST_F(WindowPanelList, AListTheDesignerSavedIsWhatTheMainWindowShowsAtItsNextStart) {
    {
        StatusBarDesigner designer;
        designer.loadMainWindowList();
        // Opens centred, as the station's forms do.
        QWidget probe;
        probe.resize(designer.size());
        CenterForm(&probe);
        EXPECT_EQ(designer.pos(), probe.pos());

        QStringList asked;
        designer.setSaveQuestion([&](const QString& suggested) {
            asked << suggested;
            return asked.size() == 1 ? QString() : rig.folder() + QStringLiteral("/panels.txt");
        });
        designer.show();
        designer.page()
            ->findChild<QLineEdit*>(QStringLiteral("txtCaption"))
            ->setText(QStringLiteral("值班电话 8001"));
        // OK on the main window's list asks where to save; cancelled, nothing is dropped.
        EXPECT_FALSE(designer.ok());
        EXPECT_TRUE(designer.isVisible());
        EXPECT_FALSE(QFile::exists(rig.folder() + QStringLiteral("/panels.txt")));
        EXPECT_TRUE(designer.ok());
        EXPECT_FALSE(designer.isVisible());
        EXPECT_EQ(asked.size(), 2);
    }
    rig.setConfig(QStringLiteral("Window"), QStringLiteral("PanelFile"),
                  QStringLiteral("panels.txt"));

    frmMain w(rig.paths, rig.clock, rig.timers);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.stb->ItemCount(), 12);
    EXPECT_EQ(w.stb->Caption(0), QStringLiteral("值班电话 8001"));
    EXPECT_TRUE(panelLines(w).isEmpty());
    // The counters still reach their keyed panels.
    rig.timers.advance(100);
    EXPECT_EQ(w.stb->Caption(QStringLiteral("total")), QStringLiteral("0"));
    w.grab().save(testOutputDir() + QStringLiteral("/panel-list-loaded.png"));
    w.requestClose(2);
}

TEST_F(WindowPanelList, AFileThatCannotBeUsedLeavesTheDesignedPanelsAndOneLine) {
    const QString designed0 = [] {
        QWidget parent;
        return ucStatusBar::createMainWindowBar(&parent)->Caption(0);
    }();
    struct Case {
        const char* what;
        QString name;
        QByteArray bytes; // null: no file written
    } cases[] = {
        {"missing", QStringLiteral("missing.txt"), QByteArray()},
        {"not UTF-8", QStringLiteral("gbk.txt"), QByteArray("\xb0\xe6\xc8\xa8\t1\t0")},
        {"empty", QStringLiteral("empty.txt"), QByteArray("")},
        {"no panel in it", QStringLiteral("junk.txt"), QByteArray("just some text\r\nmore")},
    };
    for (const Case& c : cases) {
        if (!c.bytes.isNull())
            write(rig.folder() + u'/' + c.name, c.bytes);
        rig.setConfig(QStringLiteral("Window"), QStringLiteral("PanelFile"), c.name);
        frmMain w(rig.paths, rig.clock, rig.timers);
        EXPECT_EQ(w.stb->ItemCount(), 12) << c.what;
        EXPECT_EQ(w.stb->Caption(0), designed0) << c.what;
        const QStringList lines = panelLines(w);
        ASSERT_EQ(lines.size(), 1) << c.what;
        EXPECT_TRUE(lines[0].contains(rig.folder() + u'/' + c.name)) << c.what;
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("，使用默认面板！"))) << c.what;
        w.requestClose(2);
    }
    // Unset: the designed panels, and no line about them.
    rig.setConfig(QStringLiteral("Window"), QStringLiteral("PanelFile"), QString());
    frmMain w(rig.paths, rig.clock, rig.timers);
    EXPECT_EQ(w.stb->Caption(0), designed0);
    EXPECT_TRUE(panelLines(w).isEmpty());
    w.requestClose(2);
}

} // namespace
