// One send pass over many pending rows (SQLite file, simulator on loopback), and the activity
// log's append at its size limit, which runs once per line.
#include "common/Clock.h"
#include "station/ActivityLog.h"
#include "station/Dispatcher.h"
#include "station/DispatcherHost.h"
#include "station/QtDispatchTimer.h"
#include "store/Connection.h"
#include "store/coConfig.h"
#include "tools/GatewaySimulator.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

/** A host that shows nothing and never has events waiting. */
class QuietHost final : public DispatcherHost {
public:
    void showLog(const QString&, const QString&) override {}
    void setCounter(const QString&, const QString&) override {}
    void setLogStyleChecked(bool) override {}
    // Answers at once, where a real dialog would wait for a user.
    bool showDBSettingDialog() override { return true; }
    bool showGWSettingDialog() override { return true; }
    void showAccountPage() override {}
    bool Prompt(const QString&) override { return true; }
    void windowClosed() override {}
    // Left empty so that handing over to the host adds no event handling to the timed pass.
    void yield() override {}
    void diagnostic(const QString&) override {}
};

// Each iteration refills the table with the clock paused, then times a single tmrSend_Timer call.
void BM_SendPass(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    // Set before any settings are written, so the key path lies in the temporary folder and goes
    // away with it.
    qputenv("SMSCLIENT_KEY_FILE", (dir.path() + QStringLiteral("/secret.key")).toUtf8());
    GatewaySimulator sim;
    sim.addAccount("bench", "bench");
    if (!sim.start()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    const ProgramPaths paths = ProgramPaths::fromConfigFile(dir.path() + QStringLiteral("/b.ini"));
    {
        coConfig c(paths);
        c.setLocalConfig(QStringLiteral("DBType"), QStringLiteral("Database"),
                         QStringLiteral("Other"));
        // The same string is opened by conn below, so the dispatcher and the benchmark work on one
        // bench.db.
        c.setLocalConfig(QStringLiteral("ConnectString"), QStringLiteral("Database"),
                         QStringLiteral("Driver=SQLite3;Database=bench.db"));
        c.setLocalConfig(QStringLiteral("Host"), QStringLiteral("Gateway"),
                         QString::fromStdString(sim.host()));
        c.setLocalConfig(QStringLiteral("UID"), QStringLiteral("Gateway"), QStringLiteral("bench"));
        c.setLocalConfig(QStringLiteral("PWD"), QStringLiteral("Gateway"), QStringLiteral("bench"));
    }
    Connection conn(paths.programFolder);
    conn.Open(QStringLiteral("Driver=SQLite3;Database=bench.db"));
    // The defaults matter: the inserts below give just DesAddr and Content, so CurrStatu becomes 0
    // and the row counts as pending. CreateTime stays null, so no age condition matches it.
    conn.Execute(QStringLiteral(
        "CREATE TABLE MTSMS (MsgID INTEGER PRIMARY KEY AUTOINCREMENT, DesAddr TEXT NOT NULL "
        "DEFAULT '', SourceAddr TEXT NOT NULL DEFAULT '', Content TEXT NOT NULL DEFAULT '', "
        "CreateTime DATETIME, CurrStatu INTEGER NOT NULL DEFAULT 0, CalloutTime DATETIME, SvrID "
        "INTEGER NOT NULL DEFAULT 0, Remark TEXT NOT NULL DEFAULT '')"));
    conn.Execute(QStringLiteral("CREATE TABLE MOSMS (MsgID INTEGER PRIMARY KEY, ReceiveTime "
                                "DATETIME, CurrStatu INTEGER)"));

    QuietHost host;
    const SystemClock clock;
    QtTimerFactory timers;
    Dispatcher d(host, clock, paths, timers);
    // The start-up steps are called by hand and in this order, as the benchmark runs no event loop
    // of its own; gwLogon then tells whether they led to a log-on.
    d.Form_Activate();
    d.tmrInit_Timer();
    if (!d.gwLogon()) {
        state.SkipWithError("start-up pass did not log on");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Without this the rows of earlier passes would pile up and later iterations would work on
        // a larger table.
        conn.Execute(QStringLiteral("DELETE FROM MTSMS"));
        for (int i = 0; i < rows; ++i)
            conn.Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES "
                                        "('13800138000','您的验证码是 123456')"));
        state.ResumeTiming();
        d.tmrSend_Timer();
    }
    // Counts `rows` per iteration, so the reported rate holds as long as one pass submits the
    // whole batch.
    state.SetItemsProcessed(state.iterations() * rows);
    // The dispatcher is closed while the simulator still runs, so anything it sends on closing
    // finds a gateway.
    d.QueryUnload(2);
    sim.stop();
}
// Real time is used because a pass also waits for answers on sockets, which CPU time would leave
// out.
BENCHMARK(BM_SendPass)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LogAppendAtLimit(benchmark::State& state) {
    QString log;
    const QDateTime now = QDateTime::currentDateTime();
    const QString line = ActivityLog::stampedLine(
        now, QStringLiteral("提交短信到短信网关；手机号码：13800138000；返回：1001,提交成功！"));
    while (log.size() < ActivityLog::MaxChars)
        log = ActivityLog::append(log, line);
    // The log now holds at least MaxChars characters, so an append goes over the limit and takes
    // the trimming branch. The line has a fixed length, so what is added makes up for what is
    // dropped.
    for (auto _ : state) {
        log = ActivityLog::append(log, line);
        benchmark::DoNotOptimize(log);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogAppendAtLimit);

} // namespace
