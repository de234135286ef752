#pragma once

#include "store/ProgramPaths.h"
#include "tests/support/MessageRows.h"
#include "tests/support/StationSettings.h"
#include "tests/support/TestDatabase.h"
#include "tools/GatewaySimulator.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

/**
 * One `smsclient --headless` process with its own settings file (and so its own spool) in a
 * temporary folder, on a shared store and gateway. SMSCLIENT_KEY_FILE must be set by the test.
 */
struct StationProcess {
    QTemporaryDir dir;
    ProgramPaths paths = ProgramPaths::fromConfigFile(dir.path() + QStringLiteral("/station.ini"));
    QProcess proc;
    QString out, err;

    void configure(const QString& connectString, const std::string& gatewayHost) {
        StationSettings::writeStore(paths, connectString);
        StationSettings::writeGateway(paths, QString::fromStdString(gatewayHost));
    }
    void start() {
        out.clear();
        err.clear();
        proc.setProgram(QStringLiteral(SMSCLIENT_BINARY));
        proc.setArguments(
            {QStringLiteral("--headless"), QStringLiteral("--config"), paths.iniFile});
        proc.start();
        proc.waitForStarted(10000);
    }
    /** Reads what the process wrote so far, waiting at most `ms` for more. */
    void pump(int ms = 0) {
        if (ms > 0 && proc.state() != QProcess::NotRunning)
            proc.waitForReadyRead(ms);
        out += QString::fromUtf8(proc.readAllStandardOutput());
        err += QString::fromUtf8(proc.readAllStandardError());
    }
    bool running() const { return proc.state() != QProcess::NotRunning; }
    void signal(int sig) { ::kill(static_cast<pid_t>(proc.processId()), sig); }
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
    ~StationProcess() {
        if (running()) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }
};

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

/** How often the gateway saw each MsgID. */
inline std::map<std::string, int> submissionsPerMsgId(const GatewaySimulator& sim) {
    std::map<std::string, int> n;
    for (const auto& s : sim.submitted())
        ++n[s.msgId];
    return n;
}
