/*
 * Starts a throw-away dbus-daemon from a generated configuration and answers desktop notification
 * calls on it. The constructor leaves either an address or a skip reason, so usable() has to be
 * checked before connect(). A test registers the fake service on one connection; each Notify that
 * reaches handleMessage() is then recorded and answered with a number.
 */
#include "PrivateSessionBus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

PrivateSessionBus::PrivateSessionBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        m_skipReason = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly) ||
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                     "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                     "busconfig.dtd\">\n<busconfig><type>session</type><listen>unix:dir=" +
                     m_dir.path().toUtf8() +
                     "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                     "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                     "</busconfig>\n") < 0) {
        m_skipReason = QStringLiteral("cannot write the bus configuration");
        return;
    }
    // Closing flushes the buffered text, so the daemon started next reads a complete file.
    config.close();
    m_daemon.start(daemon, {QStringLiteral("--config-file=") + config.fileName(),
                            QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                            QStringLiteral("--print-address=1")});
    // The daemon prints its address once it listens.
    QDeadlineTimer deadline(10000);
    // Waits for a whole line, since a partial read would cut the address short. An early exit of
    // the daemon ends the wait before the ten seconds are over, and the address then stays empty.
    while (!m_daemon.canReadLine() && !deadline.hasExpired() &&
           m_daemon.state() != QProcess::NotRunning)
        m_daemon.waitForReadyRead(100);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty())
        m_skipReason = QStringLiteral("dbus-daemon did not start: ") +
                       QString::fromUtf8(m_daemon.readAllStandardError());
}

PrivateSessionBus::~PrivateSessionBus() {
    // QtDBus keeps named connections in a process-wide table, so they outlive this object unless
    // they are removed by name.
    for (const QString& name : m_names)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        // Asks first and kills only after five seconds; the second wait collects the killed
        // process before QProcess is destroyed.
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

QDBusConnection PrivateSessionBus::connect(const QString& name) {
    // Names are the process's: each bus's own, so that one of an ended bus is never reused.
    const QString unique = QStringLiteral("%1-%2").arg(m_address, name);
    m_names << unique;
    // connectToBus() hands back the existing connection when the name is already in use, so asking
    // twice for one name on this bus gives the same connection.
    return QDBusConnection::connectToBus(m_address, unique);
}

bool FakeNotificationService::registerOn(QDBusConnection bus) {
    return bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this) &&
           bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

QString FakeNotificationService::introspect(const QString&) const {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.Notifications\">"
        "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/><arg type=\"u\" "
        "direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "<arg type=\"s\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/><arg "
        "type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/><arg type=\"u\" "
        "direction=\"out\"/></method></interface>");
}

bool FakeNotificationService::handleMessage(const QDBusMessage& message,
                                            const QDBusConnection& connection) {
    // Only the eight-argument Notify is taken, which also keeps the fixed indexes below in range;
    // false reports anything else as unhandled.
    if (message.interface() != QLatin1String("org.freedesktop.Notifications") ||
        message.member() != QLatin1String("Notify") || message.arguments().size() != 8)
        return false;
    const QVariantList a = message.arguments();
    // The hints arrive still marshalled as a{sv}, hence qdbus_cast rather than a plain conversion.
    received.append(
        {a[0].toString(), a[3].toString(), a[4].toString(), qdbus_cast<QVariantMap>(a[6])});
    // The id is the count after appending: 1 for the first notification, 2 for the second, never
    // 0.
    connection.send(message.createReply(QVariant::fromValue(quint32(received.size()))));
    return true;
}
