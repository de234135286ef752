/*
 * Passes the timeouts of a QTimer on to the onTick callback; a new timer stands still until
 * setEnabled(true).
 */
#include "QtDispatchTimer.h"

QtDispatchTimer::QtDispatchTimer(int intervalMs) {
    m_timer.setInterval(intervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (onTick)
            onTick();
    });
}

void QtDispatchTimer::setInterval(int ms) {
    // QTimer restarts an active timer on a new interval, as the window's timers do.
    m_timer.setInterval(ms);
}

int QtDispatchTimer::interval() const {
    return m_timer.interval();
}

void QtDispatchTimer::setEnabled(bool on) {
    // Starting an active QTimer begins its interval afresh, so without this check repeated
    // enabling would keep pushing the next tick back.
    if (on == m_timer.isActive())
        return;
    if (on)
        m_timer.start();
    else
        m_timer.stop();
}

bool QtDispatchTimer::isEnabled() const {
    return m_timer.isActive();
}

std::unique_ptr<DispatchTimer> QtTimerFactory::create(const QString& name, int intervalMs) {
    auto timer = std::make_unique<QtDispatchTimer>(intervalMs);
    Q_UNUSED(name);
    return timer;
}
