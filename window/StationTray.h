#pragma once

#include "DesktopNotifier.h"
#include "StationState.h"

#include <QObject>
#include <QString>
#include <functional>

class QSystemTrayIcon;
class QWidget;

/**
 * What the desktop shows of the station: the window's title with the state when it is not
 * running normally, a tray icon (where the desktop offers a tray) whose colour and tooltip say
 * the state with the counters, and the notifications of a part away for a minute and back:
 * each one through the desktop's notification service (DesktopNotifier) and a line in the log.
 */
class StationTray final : public QObject {
    Q_OBJECT
public:
    using LogLine = std::function<void(const QString& text)>;

    /** `window` gets the title; `caption` is its designed title; `logLine` writes a line of the
     * window's own into the log, as every notification is. */
    StationTray(QWidget* window, QString caption, StationState& state, LogLine logLine = {});
    ~StationTray() override;

    /** The title for the state: the designed caption, with " - <state>" unless running
     * normally. */
    QString title() const;
    QString toolTip() const;
    /** The icon's colour for the state. */
    static QColor colour(StationState::Level level);
    /** Null where the desktop has no tray. */
    QSystemTrayIcon* trayIcon() const { return m_tray; }

    /** Notifications go through this where set (tests); else to the desktop. */
    std::function<void(const QString& title, const QString& text)> notifier;
    DesktopNotifier& desktopNotifier() { return m_notifier; }

private:
    void update();
    void notifyDesktop(const QString& text);
    bool showBalloon(const QString& title, const QString& text);

    QWidget* m_window;
    QString m_caption;
    StationState& m_state;
    LogLine m_logLine;
    DesktopNotifier m_notifier;
    QSystemTrayIcon* m_tray = nullptr;
    StationState::Level m_shownLevel = StationState::Level::Idle;
};
