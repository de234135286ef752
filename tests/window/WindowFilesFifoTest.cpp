// The files the window opens by name at its start: a FIFO named as the panel list file, or in
// the place of the activity log, held the window before it showed. Each is refused without
// waiting, and the window goes on without it.
#include "store/coConfig.h"
#include "window/ActivityFile.h"
#include "window/MainWindowPanelList.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class WindowFilesFifo : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("SMSCLIENT_KEY_FILE", (dir.path() + QStringLiteral("/secret.key")).toUtf8());
    }
    QString fifo(const char* name) {
        const QString path = dir.path() + u'/' + QLatin1String(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }
    QTemporaryDir dir;
    ProgramPaths paths =
        ProgramPaths::fromConfigFile(dir.path() + QStringLiteral("/smsclient.ini"));
};

TEST_F(WindowFilesFifo, AsThePanelListIsRefusedWithTheWindowsLine) {
    const QString file = fifo("panels.txt");
    coConfig(paths).setLocalConfig(QStringLiteral("PanelFile"), QStringLiteral("Window"), file);
    const MainWindowPanelList list = readMainWindowPanelList(paths);
    EXPECT_TRUE(list.panelString.isEmpty());
    EXPECT_TRUE(
        list.problem.contains(file + QStringLiteral("不能使用（a FIFO, not a regular file）")))
        << list.problem.toStdString();
}

TEST_F(WindowFilesFifo, AsTheActivityLogIsNotWaitedFor) {
    const QString file = fifo("activity.log");
    ActivityFile log(file);
    // Returns (it waited for a reader for ever), and leaves the FIFO as it was.
    log.append(QDateTime::currentDateTime(), QStringLiteral("a line"));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
