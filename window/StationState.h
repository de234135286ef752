#pragma once

#include "station/DispatchTimer.h"
#include "station/DispatcherHost.h"
#include "station/DispatcherObserver.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

class Clock;

/**
 * The station's state at a glance, for the window's title, the tray icon and the desktop
 * notifications: sending, the gateway away or the database away (the worst one shown), and the
 * counters. A part that has been away for a minute is notified once, and again when it is back.
 */
class StationState final : public DispatcherObserver {
public:
    /** Worst last. */
    enum class Level { Idle, Sending, GatewayAway, DatabaseAway };
    static constexpr int AwayNoticeSecs = 60;

    StationState(const Clock& clock, TimerFactory& timers);
    ~StationState() override;

    /** A failure line with its reason: that part is away from now on, until it is back. */
    void failed(DispatcherHost::Failure failure);

    Level level() const;
    /** "运行正常", "正在发送", "短信网关未登录" or "数据库未连接". */
    QString stateText() const;
    /** "发送记录 N 待发 N 成功 N 失败 N 接收记录 N". */
    QString countersText() const;

    std::function<void()> onChanged;
    /** A desktop notification: its text. */
    std::function<void(const QString& text)> notify;

    // DispatcherObserver
    void databaseConnected(bool connected) override;
    void gatewayLoggedOn(bool loggedOn) override;
    void rowsClaimed(int count) override;
    void sendPassDone() override;
    void countersRefreshed(const StationCounters& counters) override;
    void unloading() override;

private:
    /** One part that can be away: since when, and whether its absence was notified. */
    struct Part {
        bool away = false;
        QDateTime since;
        bool notified = false;
    };
    void setAway(Part& part, bool away);
    void checkAway();
    void changed();

    const Clock& m_clock;
    std::unique_ptr<DispatchTimer> m_check;
    Part m_database, m_gateway;
    bool m_sending = false;
    bool m_claimedThisPass = false;
    bool m_unloading = false;
    StationCounters m_counters;
};
