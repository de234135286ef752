// Counters, the table commands with their questions, the settings commands, and closing.
#include "gateway/coSMSClient.h"
#include "tests/support/DispatcherRig.h"

#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Endpoint = GatewaySimulator::Endpoint;

// The function-local static keeps one copy of the first configured backend for the whole run, so
// the reference handed out stays valid after the temporary list is gone. The list must not be
// empty.
const TestBackend& sqlite() {
    static const TestBackend b = allTestBackends().first();
    return b;
}

// Brings a station up to the point where its send timer runs. The parameterised fixtures below
// derive from it, so their cases also start connected and logged on; googletest builds a new
// fixture, and so a new rig, for each case.
class Commands : public ::testing::Test {
protected:
    // The configuration has to be in place before startUp reads it. A failed ASSERT here makes
    // googletest skip the test body, so no case runs against a station that is only half up.
    void SetUp() override {
        rig.configureDatabase();
        rig.configureGateway();
        rig.startUp();
        ASSERT_TRUE(rig.d->tmrSend().isEnabled());
    }
    /** One row per status code -1..5; returns their ids in that order. */
    std::vector<int> oneRowPerStatus() {
        std::vector<int> ids;
        // The last digit is the status plus one: status -1 gets 13800000000 and status 5 gets
        // 13800000006. The same shift gives the index in the returned list, so ids[1] is the
        // pending row.
        for (int s = -1; s <= 5; ++s)
            ids.push_back(rig.addRow(QStringLiteral("1380000000") + QString::number(s + 1),
                                     QStringLiteral("x"), s));
        return ids;
    }
    // Reads the rows back in the order of the ids, so the result can be compared element by
    // element with a case's expected list.
    std::vector<int> statuses(const std::vector<int>& ids) {
        std::vector<int> out;
        for (int id : ids)
            out.push_back(rig.status(id));
        return out;
    }
    DispatcherRig rig{sqlite()};
};

// The expected text is total/unsent/sent/refused/received today. The total is 3+1+5+2 = 11, and
// the unsent 4 are the three pending rows plus the one already claimed (-1).
TEST_F(Commands, CountersElevenFourFiveTwo) {
    for (int i = 0; i < 3; ++i)
        rig.addRow(QStringLiteral("1"), QStringLiteral("p"), 0);
    rig.addRow(QStringLiteral("1"), QStringLiteral("c"), -1);
    for (int i = 0; i < 5; ++i)
        rig.addRow(QStringLiteral("1"), QStringLiteral("s"), 1);
    for (int i = 0; i < 2; ++i)
        rig.addRow(QStringLiteral("1"), QStringLiteral("r"), 2);
    // Received yesterday at 23:59 does not count today; at 00:00 today it does.
    const QDate today = rig.clock.now().date();
    // Both times are built from the rig's clock, not the machine's, so the day boundary falls
    // between the two rows whenever the test is run.
    rig.exec(QStringLiteral("INSERT INTO MOSMS (ReceiveAddr,SourceAddr,Content,ReceiveTime) VALUES "
                            "('1','2','y',") +
             DispatcherRig::sqlTime(QDateTime(today.addDays(-1), QTime(23, 59))) +
             QStringLiteral("),('1','2','t',") +
             DispatcherRig::sqlTime(QDateTime(today, QTime(0, 0))) + u')');
    rig.d->RefreshCounters();
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("11/4/5/2/1"));
}

// The first refresh shows non-zero counts, so the zeros after the connection is dropped cannot be
// mere starting values: the sent row is still in the table.
TEST_F(Commands, CountersWithoutConnectionAreAllZero) {
    rig.addRow(QStringLiteral("1"), QStringLiteral("s"), 1);
    rig.d->RefreshCounters();
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("1/0/1/0/0"));
    // A dialog callback returning false stands for confirmed settings, true for a cancelled
    // dialog. Confirming drops the connection, and as no timer is advanced here, it is not made
    // again before the refresh.
    rig.host.dbDialog = [] { return false; };
    rig.d->mnuDBSetting_Click();
    rig.d->RefreshCounters();
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("0/0/0/0/0"));
}

// Of the five rows, 0 and -1 make 2 unsent, the two 1s make 2 sent, and the single 2 is refused.
// With MOSMS dropped only the last figure falls back to 0.
TEST_F(Commands, FailedReceivedCountKeepsTheCountsObtainedBeforeIt) {
    for (int s : {0, -1, 1, 1, 2})
        rig.addRow(QStringLiteral("1"), QStringLiteral("x"), s);
    rig.exec(QStringLiteral("DROP TABLE MOSMS"));
    rig.d->RefreshCounters();
    EXPECT_EQ(rig.host.counterText(), QStringLiteral("5/2/2/1/0"));
}

struct TableCommandCase {
    const char* name;
    // A pointer to member lets one test body drive both commands.
    void (Dispatcher::*command)();
    const char* question;
    bool answer;
    std::vector<int> expected; // statuses of the rows -1..5 afterwards
};

class TableCommand : public Commands, public ::testing::WithParamInterface<TableCommandCase> {};

TEST_P(TableCommand, ChangesOnlyItsRowsAndOnlyWhenConfirmed) {
    const TableCommandCase& c = GetParam();
    const std::vector<int> ids = oneRowPerStatus();
    rig.d->RefreshCounters();
    // Kept to prove that no refresh happens: a confirmed requeue raises the unsent rows from 2 (-1
    // and 0) to 6, so a refreshed text would differ from this one.
    const QString before = rig.host.counterText();
    const qsizetype mark = rig.host.lines.size();
    rig.host.promptAnswer = c.answer;
    (rig.d.get()->*c.command)();

    EXPECT_EQ(rig.host.prompts, QStringList{QString::fromUtf8(c.question)});
    EXPECT_EQ(statuses(ids), c.expected);
    // Neither command logs or refreshes the counters.
    EXPECT_TRUE(rig.linesSince(mark).isEmpty());
    EXPECT_EQ(rig.host.counterText(), before);
}

// Requeue turns 2, 3, 4 and 5 into 0, so rows cancelled earlier come back as well. Cancel turns
// only 0 into 5. Both leave the claimed row (-1) and the sent row (1) alone, and a declined
// question leaves all seven as they were.
INSTANTIATE_TEST_SUITE_P(Cases, TableCommand,
                         ::testing::Values(TableCommandCase{"RequeueConfirmed",
                                                            &Dispatcher::mnuResend_Click,
                                                            "确定要重发所有的失败记录吗？",
                                                            true,
                                                            {-1, 0, 1, 0, 0, 0, 0}},
                                           TableCommandCase{"RequeueDeclined",
                                                            &Dispatcher::mnuResend_Click,
                                                            "确定要重发所有的失败记录吗？",
                                                            false,
                                                            {-1, 0, 1, 2, 3, 4, 5}},
                                           TableCommandCase{"CancelConfirmed",
                                                            &Dispatcher::mnuClearNormal_Click,
                                                            "确定要取消所有的待发记录吗？",
                                                            true,
                                                            {-1, 5, 1, 2, 3, 4, 5}},
                                           TableCommandCase{"CancelDeclined",
                                                            &Dispatcher::mnuClearNormal_Click,
                                                            "确定要取消所有的待发记录吗？",
                                                            false,
                                                            {-1, 0, 1, 2, 3, 4, 5}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Follows a refused row the whole way round: 2 becomes 0 through the command, then 1 once the next
// send tick has submitted it.
TEST_F(Commands, RequeuedRowsAreSubmittedAgain) {
    const int refused = rig.addRow(QStringLiteral("13800000001"), QStringLiteral("x"), 2);
    rig.d->mnuResend_Click();
    rig.sendTick();
    EXPECT_EQ(rig.status(refused), 1);
    EXPECT_EQ(rig.sim.submitted().size(), 1u);
}

// The row's status is 2, which a working requeue would set to 0, so finding 2 afterwards shows
// that the command did nothing.
TEST_F(Commands, TableCommandWithoutConnectionDoesNothingQuietly) {
    const int refused = rig.addRow(QStringLiteral("1"), QStringLiteral("x"), 2);
    rig.host.dbDialog = [] { return false; };
    rig.d->mnuDBSetting_Click();
    rig.d->mnuResend_Click();
    EXPECT_EQ(rig.status(refused), 2);
}

TEST_F(Commands, GatewaySettingsConfirmedLogsOnAgainKeepingTheDatabase) {
    rig.host.gwDialog = [] { return false; };
    rig.d->mnuGWSetting_Click();
    EXPECT_FALSE(rig.d->gwLogon());
    EXPECT_FALSE(rig.d->tmrSend().isEnabled());
    // Only DisconnectDB stops the upkeep; the log-off leaves it running.
    EXPECT_TRUE(rig.d->tmrCheckDB().isEnabled());
    EXPECT_TRUE(rig.d->dbConnected());
    // Marked after the log-off, so the lines examined below come only from the restart that the
    // timers bring about.
    const qsizetype mark = rig.host.lines.size();
    // The new log-on waits for a timer instead of running inside the command, which is why the
    // checks above still find the station logged off.
    rig.timers.advance(100);
    const QStringList lines = rig.linesSince(mark);
    EXPECT_FALSE(lines.contains(QStringLiteral("正在连接数据库......")));
    EXPECT_TRUE(lines.contains(QStringLiteral("短信网关已登录!")));
    EXPECT_TRUE(rig.d->tmrSend().isEnabled());
}

// True from a dialog means cancelled. The idle tmrInit matters as much as the live connections: it
// shows that no restart has been scheduled for later.
TEST_F(Commands, CancelledSettingsDialogChangesNothing) {
    rig.host.dbDialog = [] { return true; };
    rig.host.gwDialog = [] { return true; };
    rig.d->mnuDBSetting_Click();
    rig.d->mnuGWSetting_Click();
    EXPECT_TRUE(rig.d->dbConnected());
    EXPECT_TRUE(rig.d->gwLogon());
    EXPECT_TRUE(rig.d->tmrSend().isEnabled());
    EXPECT_TRUE(rig.d->tmrCheckDB().isEnabled());
    EXPECT_FALSE(rig.d->tmrInit().isEnabled());
}

/** Makes `folder` take no new entries (the immutable flag as root, else its mode). */
bool closeFolder(const QString& folder, bool close) {
    const QByteArray name = QFile::encodeName(folder);
    // Mode bits do not hold root back, so the chmod route serves ordinary users only. 0500 still
    // lets the folder be read and entered; reopening sets 0700, not whatever mode it had before.
    if (::geteuid() != 0)
        return ::chmod(name.constData(), close ? 0500 : 0700) == 0;
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The flags are read first so that only the immutable bit changes. If the read fails, the &&
    // below skips the write, and the folder's other flags are not overwritten with zero.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = close ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// The stop writes LogStyle back; where no new settings file can be made beside the old one
// (read-only folder, full disk) the old one stays byte for byte and one line says so.
TEST_F(Commands, StopThatCannotWriteTheSettingsLeavesThemAndSaysSo) {
    QFile ini(rig.paths.iniFile);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray before = ini.readAll();
    ini.close();
    if (!closeFolder(rig.paths.programFolder, true))
        GTEST_SKIP() << "this file system cannot close a folder to new files";
    const bool stopped = rig.d->QueryUnload(2);
    // Reopened before the first check, because a failing ASSERT leaves the test at once and would
    // otherwise leave the folder closed behind it.
    closeFolder(rig.paths.programFolder, false);
    EXPECT_TRUE(stopped);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), before);
    const QStringList said =
        rig.host.diagnostics.filter(QStringLiteral("LogStyle was not written back"));
    ASSERT_EQ(said.size(), 1) << rig.host.diagnostics.join(u'\n').toStdString();
    EXPECT_TRUE(said[0].contains(rig.paths.iniFile));
}

// A value passed to QueryUnload, and whether the exit question must appear for it.
struct CloseCase {
    int reason;
    bool asks;
};

class CloseReason : public Commands, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseReason, ExitQuestionOnlyForTheOperatorAndTheProgram) {
    const CloseCase& c = GetParam();
    // LogStyle is switched on so that the "1" found at the end must come from the write-back; a
    // station left alone writes "0", as the exit command's test shows.
    rig.d->mnuLogStyle_Click(); // on: written back as "1"
    // The refusal is set for every reason. Where no question is asked it must have no effect, so
    // reasons 2 and 3 close even so.
    rig.host.promptAnswer = false;
    const bool firstAccepted = rig.d->QueryUnload(c.reason);
    EXPECT_EQ(rig.host.prompts.size(), c.asks ? 1 : 0);
    if (c.asks) {
        EXPECT_EQ(rig.host.prompts[0], QStringLiteral("确定要退出【Morvane企业短信平台】吗？"));
        EXPECT_FALSE(firstAccepted);
        EXPECT_FALSE(rig.d->unloaded());
        EXPECT_TRUE(rig.d->tmrSend().isEnabled()); // declined: the window stays as it was
        rig.host.promptAnswer = true;
        EXPECT_TRUE(rig.d->QueryUnload(c.reason));
    } else {
        EXPECT_TRUE(firstAccepted);
    }
    EXPECT_TRUE(rig.d->unloaded());
    // One closing, although the asking cases call QueryUnload twice: the declined attempt must not
    // count as a close.
    EXPECT_EQ(rig.host.closedCount, 1);
    EXPECT_EQ(rig.config(QStringLiteral("Database"), QStringLiteral("LogStyle")),
              QStringLiteral("1"));
    EXPECT_FALSE(rig.d->tmrInit().isEnabled());
    EXPECT_FALSE(rig.d->tmrSend().isEnabled());
    EXPECT_TRUE(rig.sim.activeSessions().empty()); // logged off
    EXPECT_EQ(rig.d->smsClient(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Reasons, CloseReason,
                         ::testing::Values(CloseCase{0, true}, CloseCase{1, true},
                                           CloseCase{2, false}, CloseCase{3, false}));

TEST_F(Commands, ExitCommandAsksAndWritesLogStyleZero) {
    rig.d->mnuExit_Click();
    EXPECT_EQ(rig.host.prompts.size(), 1);
    EXPECT_TRUE(rig.d->unloaded());
    EXPECT_EQ(rig.config(QStringLiteral("Database"), QStringLiteral("LogStyle")),
              QStringLiteral("0"));
}

// A shutdown that arrives inside a pass's yield ends the pass after the row on the wire (sent
// the moment the first answer came in), answered and written, and never logs on again.
TEST_F(Commands, ShutdownInsideAPassStopsItWithTheGatewayLoggedOff) {
    const int a = rig.addRow(QStringLiteral("13800000001"));
    const int b = rig.addRow(QStringLiteral("13800000002"));
    const int c = rig.addRow(QStringLiteral("13800000003"));
    // The callback runs while the pass is waiting for an answer, so QueryUnload is entered from
    // inside the pass that it has to end.
    rig.host.onYield = [&] { rig.d->QueryUnload(2); };
    rig.sendTick();
    rig.host.onYield = nullptr;
    EXPECT_TRUE(rig.d->unloaded());
    EXPECT_EQ(rig.sim.submitted().size(), 2u);
    EXPECT_EQ(rig.status(a), 1);
    EXPECT_EQ(rig.status(b), 1);
    EXPECT_EQ(rig.status(c), 0); // never sent: given back at once
    EXPECT_TRUE(rig.sim.activeSessions().empty());
    // Two minutes of timers would give a surviving send or log-on timer ample time to fire, and
    // the third row is pending and ready to go, so a submission count still at 2 shows that
    // nothing runs on.
    rig.timers.advance(120000);
    EXPECT_EQ(rig.sim.submitted().size(), 2u);
}

// A reload (SIGHUP) restarts only the side whose settings changed, as the menu's settings
// commands do; unchanged settings restart nothing.
struct ReloadCase {
    const char* name;
    bool gatewayMoves;  ///< Gateway.Host to a second simulator
    bool databaseMoves; ///< another store file
};

class Reload : public ::testing::TestWithParam<ReloadCase> {};

TEST_P(Reload, RestartsOnlyTheSideWhoseSettingsChanged) {
    const ReloadCase& c = GetParam();
    DispatcherRig rig(sqlite());
    rig.configureDatabase();
    rig.configureGateway();
    rig.startUp();
    ASSERT_TRUE(rig.d->tmrSend().isEnabled());
    // The second simulator knows the same account and password, so changing Host alone is enough
    // for a successful log-on there.
    GatewaySimulator other;
    other.addAccount(DispatcherRig::Account, DispatcherRig::Password);
    ASSERT_TRUE(other.start());
    if (c.gatewayMoves)
        rig.setConfig(QStringLiteral("Gateway"), QStringLiteral("Host"),
                      QString::fromStdString(other.host()));
    if (c.databaseMoves)
        rig.setConfig(QStringLiteral("Database"), QStringLiteral("ConnectString"),
                      QStringLiteral("Driver=SQLite3;Database=moved.db"));
    // Changed in every case, including the one where neither side moves, to show that the log
    // style is taken over without a restart.
    rig.setConfig(QStringLiteral("Database"), QStringLiteral("LogStyle"), QStringLiteral("1"));
    const qsizetype mark = rig.host.lines.size();
    rig.d->reloadSettings();
    // Restarts wait on timers, so the log and the sessions are examined only after these have run.
    rig.timers.advance(100);
    const QString log = rig.linesSince(mark).join(u'\n');
    EXPECT_TRUE(rig.d->logStyle());
    EXPECT_EQ(log.contains(QStringLiteral("正在连接数据库")), c.databaseMoves) << log.toStdString();
    EXPECT_EQ(log.contains(QStringLiteral("正在登录短信网关")), c.gatewayMoves)
        << log.toStdString();
    EXPECT_TRUE(rig.d->dbConnected());
    EXPECT_TRUE(rig.d->gwLogon());
    EXPECT_TRUE(rig.d->tmrSend().isEnabled());
    // When the gateway moves, the session must move with it: one on the new simulator and none
    // left on the old. Otherwise the old one keeps its single session.
    EXPECT_EQ(other.activeSessions().size(), c.gatewayMoves ? 1u : 0u);
    EXPECT_EQ(rig.sim.activeSessions().size(), c.gatewayMoves ? 0u : 1u);
    EXPECT_TRUE(rig.host.diagnostics.last().startsWith(QStringLiteral("settings reloaded")));
    if (c.databaseMoves) {
        // The connect string gives a bare file name, which must resolve against the program folder
        // and not the working directory.
        EXPECT_TRUE(QFile::exists(rig.db.programFolder() + QStringLiteral("/moved.db")));
    }
}

// All four combinations of the two flags, so a change on one side that wrongly restarts the other
// is caught.
INSTANTIATE_TEST_SUITE_P(Cases, Reload,
                         ::testing::Values(ReloadCase{"NothingChanged", false, false},
                                           ReloadCase{"GatewayHost", true, false},
                                           ReloadCase{"Database", false, true},
                                           ReloadCase{"Both", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogStyleAtLoad, ReadFromTheConfiguration) {
    DispatcherRig rig(sqlite());
    // The value is "2", not the "1" that the station writes itself, so a reader that accepts only
    // "1" as on would fail here.
    rig.setConfig(QStringLiteral("Database"), QStringLiteral("LogStyle"), QStringLiteral("2"));
    rig.d->Form_Load();
    EXPECT_TRUE(rig.d->logStyle());
    EXPECT_TRUE(rig.host.logStyleChecked);
}

} // namespace
