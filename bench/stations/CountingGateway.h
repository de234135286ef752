#pragma once

#include "common/ThreadAnnotations.h"
#include "tests/process/StationProcess.h"
#include "tools/GatewaySimulator.h"

#include <QElapsedTimer>
#include <map>
#include <string>

/**
 * A simulator answering at once that keeps no request (a drain of 400,000 rows would hold every
 * one, headers and all) but counts each submit's MsgID and stamps the first and the last. Its
 * server threads call note(); the bench's thread reads.
 */
class CountingGateway {
public:
    /** `clock` is the bench's, started before any gateway: the stamps of all gateways compare. */
    explicit CountingGateway(const QElapsedTimer& clock) : m_clock(clock) {
        m_sim.setRecording(false);
        m_sim.setLogSink([this](const std::string& line) { note(line); });
        m_ready = startGateway(m_sim);
    }
    bool ready() const { return m_ready; }
    std::string host() const { return m_sim.host(); }
    std::size_t submits() const EXCLUDES(m_mx) {
        const MutexLock lock(m_mx);
        return m_total;
    }
    /** Adds how often this gateway took each MsgID to `per`. */
    void addTo(std::map<std::string, int>& per) const EXCLUDES(m_mx) {
        const MutexLock lock(m_mx);
        for (const auto& [id, n] : m_perMsgId)
            per[id] += n;
    }
    /** Nanoseconds on the bench's clock of the first and the last submit (0 when none came). */
    std::pair<qint64, qint64> span() const EXCLUDES(m_mx) {
        const MutexLock lock(m_mx);
        return {m_first, m_last};
    }

private:
    /** One line per request: "GET /path?...&MsgID=7&DesAddr=... [submit]". */
    void note(const std::string& line) EXCLUDES(m_mx) {
        static const std::string tag = " [submit]", key = "MsgID=";
        if (line.size() < tag.size() || line.compare(line.size() - tag.size(), tag.size(), tag))
            return;
        const std::size_t at = line.find(key);
        if (at == std::string::npos)
            return;
        const std::size_t from = at + key.size();
        const std::string id = line.substr(from, line.find_first_of("& ", from) - from);
        const qint64 now = m_clock.nsecsElapsed();
        const MutexLock lock(m_mx);
        ++m_perMsgId[id];
        if (m_total++ == 0)
            m_first = now;
        m_last = now;
    }

    const QElapsedTimer& m_clock;
    mutable Mutex m_mx;
    std::map<std::string, int> m_perMsgId GUARDED_BY(m_mx);
    std::size_t m_total GUARDED_BY(m_mx) = 0;
    qint64 m_first GUARDED_BY(m_mx) = 0;
    qint64 m_last GUARDED_BY(m_mx) = 0;
    bool m_ready = false;   ///< set before the server's first request
    GatewaySimulator m_sim; ///< last: stopped before the counts above go
};
