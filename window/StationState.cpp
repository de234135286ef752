/*
 * Turns the dispatcher's events into one level, its texts and two callbacks. News of a part going
 * away or coming back passes through setAway, which acts only on a change, while a repeating timer
 * finds the absences that have lasted long enough to notify. The level is worked out from the
 * flags on each call, so no stored copy can fall behind them. After unloading() neither part
 * changes any more and the timer is off.
 */
#include "StationState.h"

#include "common/Clock.h"

#include <utility>

namespace {
// The notice comes with the first tick after the 60 seconds, so it can be about 5 seconds late.
constexpr int CheckMs = 5000;
}

StationState::StationState(const Clock& clock, TimerFactory& timers)
    : m_clock(clock), m_check(timers.create(QStringLiteral("tmrStationState"), CheckMs)) {
    m_check->onTick = [this] { checkAway(); };
    m_check->setEnabled(true);
}

StationState::~StationState() = default;

void StationState::failed(DispatcherHost::Failure failure) {
    setAway(failure == DispatcherHost::Failure::Database ? m_database : m_gateway, true);
}

StationState::Level StationState::level() const {
    // Worst first: with both parts away in the middle of sending, only the database shows.
    if (m_database.away)
        return Level::DatabaseAway;
    if (m_gateway.away)
        return Level::GatewayAway;
    if (m_sending)
        return Level::Sending;
    return Level::Idle;
}

QString StationState::stateText() const {
    switch (level()) {
    case Level::DatabaseAway:
        return QStringLiteral("数据库未连接");
    case Level::GatewayAway:
        return QStringLiteral("短信网关未登录");
    case Level::Sending:
        return QStringLiteral("正在发送");
    case Level::Idle:
        break;
    }
    return QStringLiteral("运行正常");
}

QString StationState::countersText() const {
    return QStringLiteral("发送记录 %1 待发 %2 成功 %3 失败 %4 接收记录 %5")
        .arg(m_counters.total)
        .arg(m_counters.pending)
        .arg(m_counters.sent)
        .arg(m_counters.failed)
        .arg(m_counters.received);
}

void StationState::setAway(Part& part, bool away) {
    // A repeated failure stops here, so `since` keeps the time of the first one and the minute is
    // not started again.
    if (m_unloading || part.away == away)
        return;
    part.away = away;
    if (away) {
        part.since = m_clock.now();
    } else if (part.notified) {
        // Only an absence that was notified is followed by a notice of its end; one of 20 seconds
        // passes without either.
        part.notified = false;
        if (notify)
            notify(&part == &m_database ? QStringLiteral("数据库已恢复连接。")
                                        : QStringLiteral("短信网关已恢复登录。"));
    }
    changed();
}

void StationState::checkAway() {
    for (Part* part : {&m_database, &m_gateway}) {
        if (!part->away || part->notified || part->since.secsTo(m_clock.now()) < AwayNoticeSecs)
            continue;
        part->notified = true;
        if (notify)
            notify(part == &m_database ? QStringLiteral("数据库已断开一分钟以上。")
                                       : QStringLiteral("短信网关已断开一分钟以上。"));
    }
}

void StationState::changed() {
    if (onChanged)
        onChanged();
}

void StationState::databaseConnected(bool connected) {
    setAway(m_database, !connected);
}

void StationState::gatewayLoggedOn(bool loggedOn) {
    setAway(m_gateway, !loggedOn);
}

void StationState::rowsClaimed(int count) {
    if (count <= 0)
        return;
    // Noted even when already sending, because sendPassDone() asks it of every pass.
    m_claimedThisPass = true;
    if (m_sending)
        return;
    m_sending = true;
    changed();
}

void StationState::sendPassDone() {
    // Sending until a pass finds nothing to claim: the title and the icon do not flicker
    // between the passes of a long backlog.
    const bool claimed = std::exchange(m_claimedThisPass, false);
    // With passes that claim 50, 50 and 0 rows, the first two return here and the third ends the
    // sending state.
    if (claimed || !m_sending)
        return;
    m_sending = false;
    changed();
}

void StationState::countersRefreshed(const StationCounters& counters) {
    m_counters = counters;
    changed();
}

void StationState::unloading() {
    m_unloading = true;
    m_check->setEnabled(false);
}
