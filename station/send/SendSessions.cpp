#include "SendSessions.h"

#include "gateway/GatewayDefaults.h"
#include "gateway/GatewaySessionPool.h"
#include "store/ConfigKeys.h"
#include "store/ConfigNumber.h"
#include "store/coConfig.h"

#include <cmath>

namespace {

/** The key's number, or its default when the text is no whole number in [low, high]. */
int readWhole(const coConfig& config, const ConfigKeyInfo& key, int low, int high,
              QStringList& problems) {
    const QString text =
        config.LocalConfig(ConfigKeys::name(key.key), ConfigKeys::name(key.section));
    const int fallback = QString::fromLatin1(key.defaultValue).toInt();
    if (text.trimmed().isEmpty())
        return fallback;
    const double n = configNumber(text);
    // The range is tested before the cast, because converting a double that int cannot hold is
    // undefined. With 1 to 256, both 2.5 and 300 are refused, and so is a NaN, which never equals
    // its own floor.
    if (n < low || n > high || n != std::floor(n)) {
        problems << QStringLiteral("[%1] %2=%3 is not a whole number from %4 to %5; using %6")
                        .arg(ConfigKeys::name(key.section), ConfigKeys::name(key.key), text)
                        .arg(low)
                        .arg(high)
                        .arg(fallback);
        return fallback;
    }
    return static_cast<int>(n);
}

} // namespace

SendSessions::SendSessions()
    : m_connectMs(GatewayConnectTimeoutMs), m_totalMs(GatewayRequestTimeoutMs) {}
SendSessions::~SendSessions() = default;

void SendSessions::configure(const ProgramPaths& paths, QStringList& problems) {
    const coConfig config(paths);
    m_connections = readWhole(config, ConfigKeys::Connections, 1, MaxConnections, problems);
    const int rate = readWhole(config, ConfigKeys::MaxRate, 0, MaxRateLimit, problems);
    if (rate != m_pacer.maxRate())
        m_pacer.setMaxRate(rate);
}

GatewaySessionPool* SendSessions::open(const QString& caFile) {
    // Going from 4 connections to 1 retires the pool of 4 and then returns null below. The move
    // destroys the pool retired before it, so a pointer must not be kept across two replacements.
    if (m_pool && m_pool->size() != m_connections) {
        m_pool->Logout();
        m_retired = std::move(m_pool);
    }
    if (m_connections <= 1)
        return nullptr;
    if (!m_pool) {
        m_pool = std::make_unique<GatewaySessionPool>(m_connections);
        m_pool->setRequestTimeouts(m_connectMs, m_totalMs);
        m_pool->shareFirstWithClient();
    }
    m_pool->setCAFile(caFile);
    return m_pool.get();
}

qint32 SendSessions::logon(const QString& uid, const QString& password, const QString& server,
                           const QString& caFile, QString& text) {
    if (!open(caFile))
        return 0;
    const qint32 rc = m_pool->Logon(uid, password, server);
    text = m_pool->logonText();
    return rc;
}

void SendSessions::logout() {
    // Tests the pool, not the count: after configure() has read 1, the earlier pool can still be
    // here to log off.
    if (m_pool)
        m_pool->Logout();
}

void SendSessions::setRequestTimeouts(long connectMs, long totalMs) {
    m_connectMs = connectMs;
    m_totalMs = totalMs;
    for (GatewaySessionPool* p : {m_pool.get(), m_retired.get()})
        if (p)
            p->setRequestTimeouts(connectMs, totalMs);
}

GatewaySessionPool* SendSessions::pool() const {
    return m_connections > 1 ? m_pool.get() : nullptr;
}

SendPacer* SendSessions::pacer() {
    return m_pacer.maxRate() > 0 ? &m_pacer : nullptr;
}
