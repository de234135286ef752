#pragma once

#include <QDBusConnection>
#include <QString>
#include <functional>

/**
 * The desktop's notifications. They go to the session's notification service
 * (org.freedesktop.Notifications), which keeps them in its history and shows them as the
 * operator set it up, whenever that service answers on the bus; a tray balloon, which the
 * service never sees, is only the fallback where there is none. Called on the window's thread.
 */
class DesktopNotifier {
public:
    static const QString Service;

    /** The balloon fallback: false where it cannot show one either (no tray). */
    using Balloon = std::function<bool(const QString& title, const QString& text)>;
    /** How a notification went out, once that is known. */
    enum class Route { Service, Balloon, None };
    using Delivered = std::function<void(Route route)>;

    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());

    /** The bus to reach the service on (tests use a private one). */
    void setBus(const QDBusConnection& bus) { m_bus = bus; }

    /**
     * Sends one notification. The service's answer comes back later: an error (no such service,
     * none that can be started) shows the balloon instead. `delivered` is told the route.
     */
    void notify(const QString& title, const QString& text, Balloon balloon,
                Delivered delivered = {});

private:
    QDBusConnection m_bus;
};
