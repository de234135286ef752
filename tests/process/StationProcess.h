#pragma once

#include "store/ProgramPaths.h"
#include "tests/support/MessageRows.h"
#include "tests/support/StationSettings.h"
#include "tests/support/TestDatabase.h"
#include "tools/GatewaySimulator.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <vector>

/**
 * A key file for the stations a test starts, in a temporary folder, named by SMSCLIENT_KEY_FILE
 * for as long as it lives: a test never reads or makes the user's.
 */
struct OwnKeyFile {
    QTemporaryDir dir;
    OwnKeyFile() { qputenv("SMSCLIENT_KEY_FILE", path().toUtf8()); }
    ~OwnKeyFile() { qunsetenv("SMSCLIENT_KEY_FILE"); }
    OwnKeyFile(const OwnKeyFile&) = delete;
    OwnKeyFile& operator=(const OwnKeyFile&) = delete;
    QString path() const { return dir.path() + QStringLiteral("/secret.key"); }
};

/**
 * Starts the simulator with the account StationSettings writes, each submit answered after
 * `perSubmit` (a gateway takes a little time per message); false when it cannot bind.
 */
inline bool startGateway(GatewaySimulator& sim,
                         std::chrono::milliseconds perSubmit = std::chrono::milliseconds(0)) {
    sim.addAccount(StationSettings::Account, StationSettings::Password);
    if (!sim.start())
        return false;
    if (perSubmit.count() > 0) {
        GatewaySimulator::Behaviour slow;
        slow.delay = perSubmit;
        sim.setBehaviour(GatewaySimulator::Endpoint::Submit, slow);
    }
    return true;
}

/**
 * Starts the station program on the settings file `iniFile`, `extra` after its arguments: the
 * built smsclient headless, or `program`. smsclientd takes no --headless: it never has a window.
 * False when it has not started within 10 s.
 */
inline bool startStation(QProcess& proc, const QString& iniFile, const QStringList& extra = {},
                         const QString& program = QStringLiteral(SMSCLIENT_BINARY)) {
    const bool service = QFileInfo(program).fileName() == QLatin1String("smsclientd");
    // A test or bench that dies takes its stations with it: none is left on the store.
    proc.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    proc.setProgram(program);
    proc.setArguments((service ? QStringList{} : QStringList{QStringLiteral("--headless")}) +
                      QStringList{QStringLiteral("--config"), iniFile} + extra);
    proc.start();
    return proc.waitForStarted(10000);
}

/**
 * One `smsclient --headless` process with its own settings file (and so its own spool) in a
 * temporary folder, on a shared store and gateway. SMSCLIENT_KEY_FILE must be set by the test
 * (OwnKeyFile).
 */
struct StationProcess {
    QTemporaryDir dir;
    ProgramPaths paths = ProgramPaths::fromConfigFile(dir.path() + QStringLiteral("/station.ini"));
    QProcess proc;
    QString out, err;
    QString program = QStringLiteral(SMSCLIENT_BINARY);

    /** The store, the gateway and, unless 0, its [Gateway] Connections. */
    void configure(const QString& connectString, const std::string& gatewayHost,
                   int connections = 0) {
        StationSettings::writeStore(paths, connectString);
        StationSettings::writeGateway(paths, QString::fromStdString(gatewayHost));
        if (connections > 0)
            StationSettings::write(paths, QStringLiteral("Gateway"), QStringLiteral("Connections"),
                                   QString::number(connections));
    }
    bool start() {
        out.clear();
        err.clear();
        return startStation(proc, paths.iniFile, {}, program);
    }
    /** Reads what the process wrote so far, waiting at most `ms` for more. */
    void pump(int ms = 0) {
        if (ms > 0 && proc.state() != QProcess::NotRunning)
            proc.waitForReadyRead(ms);
        out += QString::fromUtf8(proc.readAllStandardOutput());
        err += QString::fromUtf8(proc.readAllStandardError());
    }
    bool running() const { return proc.state() != QProcess::NotRunning; }
    /** Reads the output until `done` holds; false after `ms`, or once the process has ended
     *  without it. */
    bool waitFor(const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms || !running()) {
                pump();
                return done();
            }
            pump(20);
        }
        return true;
    }
    /** Nothing once the process has ended: its id is 0 then, and kill(0) is the whole group. */
    void signal(int sig) {
        if (running())
            ::kill(static_cast<pid_t>(proc.processId()), sig);
    }
    /** Milliseconds from the signal to the end of the process; -1 when it outlives `boundMs`. */
    qint64 stop(int sig, int boundMs) {
        QElapsedTimer t;
        t.start();
        signal(sig);
        const bool ended = proc.waitForFinished(boundMs);
        const qint64 ms = t.elapsed();
        pump();
        return ended ? ms : -1;
    }
    int submittedLines() const {
        return static_cast<int>(out.count(QStringLiteral("提交短信到短信网关")));
    }
    bool failed() const { return out.contains(QStringLiteral("数据库操作失败！")); }
    bool loggedOn() const { return out.contains(QStringLiteral("短信网关已登录!")); }
    ~StationProcess() {
        if (running()) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }
};

/** A station on `connectString` and `gatewayHost` added to `stations` and started (see
 *  running()). */
inline StationProcess& addStation(std::vector<std::unique_ptr<StationProcess>>& stations,
                                  const QString& connectString, const std::string& gatewayHost,
                                  int connections = 0,
                                  const QString& program = QStringLiteral(SMSCLIENT_BINARY)) {
    stations.push_back(std::make_unique<StationProcess>());
    StationProcess& s = *stations.back();
    s.program = program;
    s.configure(connectString, gatewayHost, connections);
    s.start();
    return s;
}

/** Pumps every station until `done` holds; false after `ms`. */
inline bool waitForStations(std::vector<std::unique_ptr<StationProcess>>& stations,
                            const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return done();
        for (auto& s : stations)
            s->pump(5);
    }
    for (auto& s : stations)
        s->pump();
    return true;
}

/** Pumps every station until each has logged on to its gateway; false after `ms`. */
inline bool waitLoggedOn(std::vector<std::unique_ptr<StationProcess>>& stations, int ms) {
    return waitForStations(
        stations,
        [&] {
            return std::all_of(stations.begin(), stations.end(),
                               [](const auto& s) { return s->loggedOn(); });
        },
        ms);
}

/** How often the gateway saw each MsgID. */
inline std::map<std::string, int> submissionsPerMsgId(const GatewaySimulator& sim) {
    std::map<std::string, int> n;
    for (const auto& s : sim.submitted())
        ++n[s.msgId];
    return n;
}
