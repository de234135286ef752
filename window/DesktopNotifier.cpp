/*
 * Sends each notification as an asynchronous Notify call over D-Bus and, when the bus is not
 * connected or the reply is an error, runs the caller's balloon instead; `delivered`, if set,
 * hears the route either way.
 */
#include "DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

const QString DesktopNotifier::Service = QStringLiteral("org.freedesktop.Notifications");

DesktopNotifier::DesktopNotifier(QDBusConnection bus) : m_bus(std::move(bus)) {}

void DesktopNotifier::notify(const QString& title, const QString& text, Balloon balloon,
                             Delivered delivered) {
    // Holds its own copies, because it may run from the reply after notify() has returned. An
    // empty `balloon` counts as not shown, giving Route::None.
    const auto fallBack = [title, text, balloon = std::move(balloon), delivered] {
        const bool shown = balloon && balloon(title, text);
        if (delivered)
            delivered(shown ? Route::Balloon : Route::None);
    };
    if (!m_bus.isConnected()) {
        fallBack();
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, QStringLiteral("/org/freedesktop/Notifications"),
                                       Service, QStringLiteral("Notify"));
    // The desktop entry lets the service group them under the program and its icon.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("smsclient")}};
    // Order and integer widths must match the signature of Notify. The 0 replaces no earlier
    // notification; -1 leaves the expiry time to the service.
    call << QStringLiteral("smsclient") << quint32(0) << QStringLiteral("smsclient") << title
         << text << QStringList() << hints << qint32(-1);
    // Never a blocking call: a service that hangs must not hold the station's thread.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallBack, delivered = std::move(delivered)](QDBusPendingCallWatcher* w) {
                         // Deferred, since the watcher is still emitting this signal.
                         w->deleteLater();
                         if (w->isError()) {
                             fallBack();
                             return;
                         }
                         if (delivered)
                             delivered(Route::Service);
                     });
}
