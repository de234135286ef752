#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

/** scripts/cluster, for a cluster it started (SMSCLIENT_CLUSTER_DIR names its folder). */
namespace Cluster {

inline bool started() {
    return !qEnvironmentVariable("SMSCLIENT_CLUSTER_DIR").isEmpty() &&
           !qEnvironmentVariable("SMSCLIENT_CLUSTER").isEmpty();
}
inline QStringList commandLine(const QStringList& args) {
    return QStringList{qEnvironmentVariable("SMSCLIENT_CLUSTER")} + args;
}
/** Runs one command to its end; its standard output, trimmed. */
inline QString run(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("bash"), commandLine(args));
    p.waitForFinished(180000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace Cluster

/** A command of scripts/cluster that runs beside the test's loop (a switchover takes seconds). */
class ClusterCommand {
public:
    void start(const QStringList& args) {
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        m_proc.start(QStringLiteral("bash"), Cluster::commandLine(args));
        m_proc.waitForStarted(10000);
    }
    bool running() {
        if (m_proc.state() != QProcess::NotRunning)
            m_proc.waitForFinished(0);
        m_output += QString::fromUtf8(m_proc.readAll());
        return m_proc.state() != QProcess::NotRunning;
    }
    bool ok() {
        return !running() && m_proc.exitStatus() == QProcess::NormalExit && m_proc.exitCode() == 0;
    }
    QString output() {
        running();
        return m_output.trimmed();
    }

private:
    QProcess m_proc;
    QString m_output;
};
