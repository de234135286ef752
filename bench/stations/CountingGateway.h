#pragma once

#include "tests/support/StationSettings.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <map>
#include <string>
#include <utility>

/**
 * gateway-sim with the account the stations are given, answering at once, run as `scripts/bench
 * stations` runs it (so that the one-server line here measures what that mode's does): each
 * submit's MsgID counted from its log lines, with when the first and the last were read.
 */
class CountingGateway {
public:
    CountingGateway(const QString& binDir, const QElapsedTimer& clock) : m_clock(clock) {
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(binDir + QStringLiteral("/gateway-sim"),
                     {QStringLiteral("--account"),
                      QStringLiteral("%1:%2").arg(QLatin1String(StationSettings::Account),
                                                  QLatin1String(StationSettings::Password))});
    }
    ~CountingGateway() {
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000))
            m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    CountingGateway(const CountingGateway&) = delete;
    CountingGateway& operator=(const CountingGateway&) = delete;

    bool running() const { return m_proc.state() != QProcess::NotRunning; }
    /** "127.0.0.1:PORT" once the simulator has said where it listens; empty before. */
    const std::string& host() const { return m_host; }
    /** Takes the lines the event loop has read so far. */
    void read() {
        m_buffer += m_proc.readAllStandardOutput();
        const qint64 now = m_clock.nsecsElapsed();
        qsizetype from = 0;
        for (qsizetype nl = m_buffer.indexOf('\n', from); nl >= 0;
             nl = m_buffer.indexOf('\n', from)) {
            note(m_buffer.mid(from, nl - from), now);
            from = nl + 1;
        }
        m_buffer.remove(0, from);
    }
    std::size_t submits() const { return m_total; }
    /** Adds how often this gateway took each MsgID to `per`. */
    void addTo(std::map<std::string, int>& per) const {
        for (const auto& [id, n] : m_perMsgId)
            per[id] += n;
    }
    /** Nanoseconds on the bench's clock when the first and the last submit were read (0: none). */
    std::pair<qint64, qint64> span() const { return {m_first, m_last}; }

private:
    /** "gateway-sim listening on 127.0.0.1:PORT (...)", then per request
     *  "TIME GET /path?...&MsgID=7&... [submit]". */
    void note(const QByteArray& line, qint64 now) {
        if (m_host.empty()) {
            const qsizetype at = line.indexOf("listening on ");
            if (at >= 0)
                m_host = line.mid(at + 13).split(' ').value(0).toStdString();
            return;
        }
        if (!line.endsWith(" [submit]"))
            return;
        const qsizetype at = line.indexOf("&MsgID=");
        if (at < 0)
            return;
        qsizetype end = at + 7;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9')
            ++end;
        ++m_perMsgId[line.mid(at + 7, end - at - 7).toStdString()];
        if (m_total++ == 0)
            m_first = now;
        m_last = now;
    }

    const QElapsedTimer& m_clock;
    QProcess m_proc;
    QByteArray m_buffer;
    std::string m_host;
    std::map<std::string, int> m_perMsgId;
    std::size_t m_total = 0;
    qint64 m_first = 0, m_last = 0;
};
