#include "ServiceNotifier.h"

#include <QTimer>
#include <systemd/sd-daemon.h>

ServiceNotifier::ServiceNotifier(Send send, QObject* parent)
    : QObject(parent), m_send(std::move(send)) {
    if (!m_send)
        m_send = [](const QByteArray& message) { sd_notify(0, message.constData()); };
    if (const int ms = watchdogIntervalMs(); ms > 0) {
        // Half the unit's interval, as systemd advises: one late tick must not kill the station.
        m_watchdog = new QTimer(this);
        m_watchdog->setInterval(ms);
        connect(m_watchdog, &QTimer::timeout, this, [this] { m_send("WATCHDOG=1"); });
        m_watchdog->start();
    }
}

ServiceNotifier::~ServiceNotifier() = default;

int ServiceNotifier::watchdogIntervalMs() const {
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0)
        return 0;
    return static_cast<int>(qBound<uint64_t>(1, usec / 2000, 24u * 3600u * 1000u));
}

QByteArray ServiceNotifier::statusLine(const StationCounters& c) {
    // The captions of the main window's status bar panels, in their order.
    return QStringLiteral("发送记录 %1 待发 %2 成功 %3 失败 %4 接收记录 %5")
        .arg(c.total)
        .arg(c.pending)
        .arg(c.sent)
        .arg(c.failed)
        .arg(c.received)
        .toUtf8();
}

void ServiceNotifier::databaseConnected(bool connected) {
    m_db = connected;
    maybeReady();
    update();
}

void ServiceNotifier::gatewayLoggedOn(bool loggedOn) {
    m_gw = loggedOn;
    update();
}

void ServiceNotifier::maybeReady() {
    // Once the database is connected, whether or not the gateway answers: the station retries
    // the log-on by itself, and a unit left starting would be killed at its start time-out.
    // Once only: a reconnection later is the station's own business, not a new start.
    if (m_readySent || !m_db)
        return;
    m_readySent = true;
    m_send("READY=1");
}

void ServiceNotifier::countersRefreshed(const StationCounters& counters) {
    m_counters = statusLine(counters);
    update();
}

void ServiceNotifier::settingsReloaded(const QString& problems) {
    m_reloadRefused =
        problems.isEmpty()
            ? QByteArray()
            : (QStringLiteral("设置未重新读取，仍按原设置运行（") + problems + u'）').toUtf8();
    update();
}

void ServiceNotifier::update() {
    // A refused reload first, until one is taken; then which side is down; the counters stand
    // alone while both are up.
    const QByteArray semicolon = QStringLiteral("；").toUtf8();
    QByteArray text;
    if (m_readySent && !m_db)
        text = QStringLiteral("数据库连接已断开，正在重连").toUtf8();
    else if (m_db && !m_gw)
        text = QStringLiteral("短信网关未登录，正在重试").toUtf8() +
               (m_counters.isEmpty() ? QByteArray() : semicolon + m_counters);
    else
        text = m_counters;
    if (!m_reloadRefused.isEmpty())
        text = m_reloadRefused + (text.isEmpty() ? QByteArray() : semicolon + text);
    if (!text.isEmpty())
        status(text);
}

void ServiceNotifier::status(const QByteArray& text) {
    if (text == m_lastStatus)
        return;
    m_lastStatus = text;
    m_send("STATUS=" + text);
}

void ServiceNotifier::unloading() {
    // The watchdog keeps pinging until the process ends: the close still logs off the gateway.
    m_send("STOPPING=1");
}
