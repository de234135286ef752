// The window's log with its history: every line in a file under the XDG state folder, rotated
// at a size; and the log box, which adds lines without taking the operator's selection or,
// scrolled back, the place the operator is reading.
#include "station/ActivityLog.h"
#include "tests/support/TestBackends.h"
#include "tests/window/WindowRig.h"
#include "window/ActivityFile.h"
#include "window/ActivityView.h"
#include "window/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QStringList fileLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The box shows the log's lines from the first on, with no empty line above them, and a
// control character inside a line (a tab in a driver's text) as something that reads.
TEST(ActivityViewText, FirstLineAtTheTopAndControlCharactersShownPlainly) {
    QPlainTextEdit box;
    ActivityView view(&box);
    view.append(QStringLiteral("12-26 09:30：正在连接数据库......"));
    EXPECT_EQ(box.document()->firstBlock().text(),
              QStringLiteral("12-26 09:30：正在连接数据库......"));
    view.append(QStringLiteral("12-26 09:30：[unixODBC]\tdriver\x01said"));
    EXPECT_EQ(box.toPlainText(),
              QStringLiteral(
                  "12-26 09:30：正在连接数据库......\n12-26 09:30：[unixODBC] driver\uFFFDsaid"));
    // The lines the 4 KB rule drops leave the box as well, the first one at the top.
    QString log;
    for (int i = 0; i < 200; ++i) {
        const QString line = QStringLiteral("12-26 09:31：第%1行，一条足够长的日志文字").arg(i);
        log = ActivityLog::append(log, line);
        view.append(line);
    }
    EXPECT_EQ(box.toPlainText(),
              QString(log).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

TEST(ActivityLogFile, RotatesAtItsSizeKeepingAFewFilesAndTheNewestLines) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/state/smsclient/activity.log");
    const QDateTime when(QDate(2026, 12, 26), QTime(9, 30, 5));
    {
        ActivityFile file(path, 300, 2);
        for (int i = 0; i < 40; ++i)
            file.append(when.addSecs(i), QStringLiteral("第%1行").arg(i));
    }
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".1")));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".2")));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".3")));
    QStringList kept;
    for (const QString& name :
         QStringList{path + QStringLiteral(".2"), path + QStringLiteral(".1"), path}) {
        EXPECT_LE(QFileInfo(name).size(), 300) << qPrintable(name);
        EXPECT_EQ(QFileInfo(name).permissions() & 0x7077,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        kept += fileLines(name);
    }
    // In order, none lost between the files, ending with the newest.
    ASSERT_FALSE(kept.isEmpty());
    const int first = 40 - static_cast<int>(kept.size());
    for (int i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i],
                  when.addSecs(first + i).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")) +
                      QStringLiteral("第%1行").arg(first + i));
    // A new writer goes on in the same file.
    ActivityFile(path, 300, 2).append(when, QStringLiteral("again"));
    EXPECT_EQ(fileLines(path).last(), QStringLiteral("2026-12-26 09:30:05 again"));

    // The XDG state folder, else ~/.local/state.
    qputenv("XDG_STATE_HOME", "/somewhere/state");
    EXPECT_EQ(ActivityFile::defaultPath(),
              QStringLiteral("/somewhere/state/smsclient/activity.log"));
    qputenv("XDG_STATE_HOME", "relative");
    EXPECT_EQ(ActivityFile::defaultPath(),
              QDir::homePath() + QStringLiteral("/.local/state/smsclient/activity.log"));
}

class WindowLog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.sim.start());
        rig.configureStore();
        rig.configureGateway();
    }
    QString logFile() const {
        return rig.folder() + QStringLiteral("/state/smsclient/activity.log");
    }
    WindowRig rig;
};

TEST_F(WindowLog, TheFileHoldsEveryLineOfAThousandRowsWhileTheBoxKeepsItsFourKilobytes) {
    frmMain w(rig.paths, rig.clock, rig.timers);
    w.show();
    rig.timers.advance(100);
    rig.queue(0, 1000);
    rig.timers.advance(500);
    QCoreApplication::processEvents();

    EXPECT_EQ(w.activityFilePath(), logFile());
    const QStringList lines = fileLines(logFile());
    static const QRegularExpression shape(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\S"));
    QSet<QString> numbers;
    for (const QString& line : lines) {
        EXPECT_TRUE(shape.match(line).hasMatch()) << qPrintable(line);
        const qsizetype at = line.indexOf(QStringLiteral("手机号码："));
        if (at >= 0)
            numbers.insert(line.mid(at + 5, 11));
    }
    EXPECT_EQ(numbers.size(), 1000);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" 正在连接数据库......")));
    EXPECT_LE(w.txtLog->toPlainText().size(), 4096 + 200);

    // The box's context menu opens the file.
    const std::unique_ptr<QMenu> menu(w.createLogContextMenu());
    const QAction* open = menu->findChild<QAction*>(QStringLiteral("mnuOpenLogFile"));
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isEnabled());
    EXPECT_EQ(menu->actions().last(), open);
    w.requestClose(2);
}

TEST_F(WindowLog, NewLinesKeepTheOperatorsSelectionAndTheLinesBeingRead) {
    frmMain w(rig.paths, rig.clock, rig.timers);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    rig.timers.advance(100);
    rig.queue(0, 30);

    // A selection made while the rows are being sent, with the box following the newest line.
    QString selected;
    QTimer::singleShot(0, [&] {
        QTextCursor c = w.txtLog->textCursor();
        c.movePosition(QTextCursor::End);
        c.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        w.txtLog->setTextCursor(c);
        selected = c.selectedText();
    });
    rig.timers.advance(500);
    QCoreApplication::processEvents();
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_EQ(w.txtLog->textCursor().selectedText(), selected)
        << qPrintable(w.txtLog->textCursor().selectedText()) << "|" << qPrintable(selected);
    EXPECT_TRUE(
        w.txtLog->document()->lastBlock().text().contains(QStringLiteral("：13800000029；")))
        << qPrintable(w.txtLog->toPlainText().right(300));
    QScrollBar* bar = w.txtLog->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum()) << "at the bottom the box follows the newest line";

    // Scrolled back, with the oldest lines dropping out above: the same lines stay in view.
    rig.queue(30, 40);
    rig.timers.advance(500);
    QCoreApplication::processEvents();
    const int lines = w.txtLog->document()->blockCount();
    ASSERT_GT(lines, 50);
    bar->setValue(lines / 2);
    QCoreApplication::processEvents();
    const QString reading = w.txtLog->cursorForPosition(QPoint(2, 2)).block().text();
    QTextCursor c(w.txtLog->document()->findBlockByNumber(lines / 2 + 1));
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    w.txtLog->setTextCursor(c);
    selected = c.selectedText();
    const QString oldest = QStringLiteral("：13800000000；");
    ASSERT_TRUE(w.txtLog->toPlainText().contains(oldest));
    rig.queue(70, 10);
    rig.timers.advance(500);
    QCoreApplication::processEvents();
    EXPECT_TRUE(
        w.txtLog->document()->lastBlock().text().contains(QStringLiteral("：13800000079；")));
    // Being read, the lines the 4 KB rule dropped stay in the box.
    EXPECT_TRUE(w.txtLog->toPlainText().contains(oldest));
    EXPECT_EQ(w.txtLog->cursorForPosition(QPoint(2, 2)).block().text(), reading);
    EXPECT_EQ(w.txtLog->textCursor().selectedText(), selected);
    EXPECT_LT(bar->value(), bar->maximum());
    w.grab().save(testOutputDir() + QStringLiteral("/log-selection-kept.png"));

    // Back at the newest line with nothing selected: the box is the log's 4 KB again.
    QTextCursor end = w.txtLog->textCursor();
    end.movePosition(QTextCursor::End);
    w.txtLog->setTextCursor(end);
    bar->setValue(bar->maximum());
    rig.queue(80, 1);
    rig.timers.advance(500);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.txtLog->toPlainText().contains(oldest));
    EXPECT_LE(w.txtLog->toPlainText().size(), 4096 + 200);
    EXPECT_EQ(bar->value(), bar->maximum());
    w.requestClose(2);
}

} // namespace

namespace {

TEST(ActivityViewMouse, ASelectionDraggedWhileLinesArriveStays) {
    QPlainTextEdit box;
    box.resize(500, 300);
    box.setReadOnly(true);
    ActivityView view(&box);
    const QDateTime when(QDate(2026, 12, 26), QTime(9, 30));
    int n = 0;
    const auto more = [&](int lines) {
        for (int i = 0; i < lines; ++i)
            view.append(ActivityLog::stampedLine(when, QStringLiteral("第%1行").arg(n++)));
        QCoreApplication::processEvents();
    };
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    more(30);
    QWidget* vp = box.viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(10, 40));
    more(2);
    QTest::mouseMove(vp, QPoint(200, 60));
    more(2);
    QTest::mouseMove(vp, QPoint(300, 80));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(300, 80));
    const QString selected = box.textCursor().selectedText();
    EXPECT_FALSE(selected.isEmpty());
    more(5);
    EXPECT_EQ(box.textCursor().selectedText(), selected);
}

} // namespace
