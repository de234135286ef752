// The headless host writes its log lines on a thread of its own: every line reaches standard
// output once and in the order logged, while the station's thread is held, before a diagnostic,
// at the end, and when the stop deadline ends the process.
#include "startup/HeadlessHost.h"
#include "startup/TerminationSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

QString numbered(int i) {
    return QStringLiteral("2026-12-26 05:00:00 提交短信到短信网关；手机号码：%1；返回：0,").arg(i);
}

/** Every line numbered 0..count-1 exactly once, in order. */
QString numberedLines(int count) {
    QString all;
    for (int i = 0; i < count; ++i)
        all += numbered(i) + u'\n';
    return all;
}

/** A console whose reader has gone away: a write never returns. */
class StuckDevice final : public QIODevice {
public:
    StuckDevice() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }
};

} // namespace

// Every line once and in order, many of them and the ones logged just before a diagnostic
// (which comes after them) or the end.
TEST(HeadlessLog, LinesReachTheConsoleOnceInOrderBeforeADiagnosticAndAtTheEnd) {
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    {
        HeadlessHost host(QStringLiteral("x.ini"), outStream, errStream);
        constexpr int Many = 2000;
        for (int i = 0; i < Many; ++i)
            host.showLog({}, numbered(i));
        host.diagnostic(QStringLiteral("said after the lines"));
        EXPECT_EQ(out, numberedLines(Many)) << "the lines precede the diagnostic";
        EXPECT_TRUE(err.contains(QStringLiteral("said after the lines")));

        host.showLog({}, numbered(Many));
        host.showLog({}, numbered(Many + 1));
    }
    EXPECT_EQ(out, numberedLines(2002)) << "the end writes the waiting lines";
}

// "Logging on to the gateway", then a log-on that hangs: the line is on the console meanwhile,
// without the station's thread doing anything more.
TEST(HeadlessLog, ALineIsOnTheConsoleWhileTheStationsThreadIsHeld) {
    QTemporaryDir dir;
    QFile console(dir.path() + QStringLiteral("/console.txt"));
    ASSERT_TRUE(console.open(QIODevice::WriteOnly));
    QTextStream out(&console), err(stderr);
    HeadlessHost host(QStringLiteral("x.ini"), out, err);
    host.showLog({}, numbered(0));
    QElapsedTimer t;
    t.start();
    QFile seen(console.fileName());
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    QByteArray text;
    while (t.elapsed() < 5000 && !text.endsWith('\n')) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // held: no events, no flush
        text += seen.readAll();
    }
    EXPECT_EQ(QString::fromUtf8(text), numberedLines(1));
}

// The deadline's thread flushes while the main thread logs: no group overtakes another.
TEST(HeadlessLog, FlushesFromAnotherThreadKeepTheOrder) {
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    constexpr int Lines = 20000;
    {
        HeadlessHost host(QStringLiteral("x.ini"), outStream, errStream);
        std::atomic<bool> done{false};
        std::thread other([&] {
            while (!done)
                host.flushLogWithin(std::chrono::milliseconds(100));
        });
        for (int i = 0; i < Lines; ++i)
            host.showLog({}, numbered(i));
        done = true;
        other.join();
    }
    EXPECT_EQ(out, numberedLines(Lines));
}

/** The child's part: a held main thread with log lines waiting, ended by the stop deadline. */
[[noreturn]] void heldUntilTheDeadline(QIODevice& console, int lines, bool flushOnMainThread) {
    QTextStream out(&console);
    QTextStream err(stderr);
    HeadlessHost host(QStringLiteral("x.ini"), out, err);
    TerminationSignals termination(nullptr, 300, 200);
    termination.setLastWords([&host] { host.flushLogWithin(std::chrono::milliseconds(100)); });
    termination.setExitStatus(7);
    for (int i = 0; i < lines; ++i)
        host.showLog({}, numbered(i));
    termination.startStopDeadline();
    if (flushOnMainThread)
        host.flushLog();
    std::this_thread::sleep_for(std::chrono::seconds(10)); // a database that does not answer
    std::_Exit(98);
}

[[noreturn]] void fileConsole(const QString& file, int lines) {
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        std::_Exit(99);
    heldUntilTheDeadline(f, lines, false);
}

[[noreturn]] void stuckConsole() {
    StuckDevice stuck;
    heldUntilTheDeadline(stuck, 1, true);
}

class HeadlessLogDeadline : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    // The child runs the test again from its start: a fixed place both can name.
    static QString consoleFile() {
        const QString dir = qEnvironmentVariable("TEST_OUTPUT_DIR", QDir::tempPath());
        QDir().mkpath(dir);
        return dir + QStringLiteral("/headless-log-deadline.txt");
    }
};

// The stop deadline ends a process whose main thread is held: its last words write the lines
// still waiting, in order, and the process ends with its status.
TEST_F(HeadlessLogDeadline, LastWordsWriteTheWaitingLines) {
    const QString file = consoleFile();
    EXPECT_EXIT(fileConsole(file, 500), ::testing::ExitedWithCode(7), "");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), numberedLines(500));
    f.remove();
}

// A console write that never returns holds the main thread and the stream: the deadline still
// ends the process in time rather than waiting on the stream for ever.
TEST_F(HeadlessLogDeadline, AStuckConsoleDoesNotHoldTheForcedEnd) {
    EXPECT_EXIT(stuckConsole(), ::testing::ExitedWithCode(7), "");
}
