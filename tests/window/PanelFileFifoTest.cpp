// The panel list file the main window reads at its start: a FIFO named there held the window
// before it showed. It is refused with the window's one line, and the designed panels stay.
#include "store/coConfig.h"
#include "window/MainWindowPanelList.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(PanelFile, AFifoIsRefusedWithoutWaiting) {
    QTemporaryDir dir;
    qputenv("SMSCLIENT_KEY_FILE", (dir.path() + QStringLiteral("/secret.key")).toUtf8());
    const ProgramPaths paths =
        ProgramPaths::fromConfigFile(dir.path() + QStringLiteral("/smsclient.ini"));
    const QString fifo = dir.path() + QStringLiteral("/panels.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    coConfig(paths).setLocalConfig(QStringLiteral("PanelFile"), QStringLiteral("Window"), fifo);
    const MainWindowPanelList list = readMainWindowPanelList(paths);
    EXPECT_TRUE(list.panelString.isEmpty());
    EXPECT_TRUE(
        list.problem.contains(fifo + QStringLiteral("不能使用（a FIFO, not a regular file）")))
        << list.problem.toStdString();
}

} // namespace
