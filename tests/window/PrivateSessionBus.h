#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

/**
 * A session bus of the test's own: a dbus-daemon started for it and ended with it, so that no
 * desktop of the machine's is touched, and with no services to start on demand (a notification
 * daemon installed here would otherwise be started for the name). Unusable (with a reason)
 * where dbus-daemon is missing.
 */
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool usable() const { return !m_address.isEmpty(); }
    QString skipReason() const { return m_skipReason; }
    /** A new connection to the bus under `name`. */
    QDBusConnection connect(const QString& name);

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_skipReason;
    QStringList m_names;
};

/**
 * A notification service as the desktop's (dunst, say) offers it: Notify of
 * org.freedesktop.Notifications, every notification kept in `received`.
 */
class FakeNotificationService : public QDBusVirtualObject {
public:
    struct Notification {
        QString appName, summary, body;
        QVariantMap hints;
    };

    /** Registers the service on `bus`; false when the name or the path is taken. */
    bool registerOn(QDBusConnection bus);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    QVector<Notification> received;
};
