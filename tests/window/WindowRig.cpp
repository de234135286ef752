/*
 * Gives each window test its own settings, environment and gateway account. Constructing a rig
 * redirects two environment variables into a temporary folder, and the configure functions then
 * write settings for the window to read. The store must be configured before rows are queued,
 * because queue() opens the connect string remembered there. The static helpers work on a running
 * window or the event loop and need no rig.
 */
#include "WindowRig.h"

#include "store/Connection.h"
#include "tests/support/OnThread.h"
#include "window/frmMain.h"

#include <QApplication>
#include <QStringList>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

ScopedEnv::ScopedEnv(const char* name, const QString& value)
    : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
    // The old value is already held by the initialisers, with m_had telling a variable set to
    // empty from one not set.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toUtf8());
}

ScopedEnv::~ScopedEnv() {
    if (m_had)
        qputenv(m_name, m_old);
    else
        qunsetenv(m_name);
}

const QString WindowRig::kStoreFile = QStringLiteral("Driver=SQLite3;Database=sms.db");

WindowRig::WindowRig() : WindowRig(QString()) {}

WindowRig::WindowRig(const QString& programFolder)
    : m_keyFile("SMSCLIENT_KEY_FILE", m_dir.path() + QStringLiteral("/secret.key")),
      m_stateHome("XDG_STATE_HOME", m_dir.path() + QStringLiteral("/state")),
      paths(ProgramPaths::fromConfigFile((programFolder.isEmpty() ? m_dir.path() : programFolder) +
                                         QStringLiteral("/smsclient.ini"))) {
    sim.addAccount(StationSettings::Account, StationSettings::Password);
}

void WindowRig::setConfig(const QString& section, const QString& key, const QString& value) {
    StationSettings::write(paths, section, key, value);
}

void WindowRig::configureStore(const QString& connectString) {
    m_store = connectString;
    StationSettings::writeStore(paths, connectString);
}

void WindowRig::configureAccount(const QString& host) {
    StationSettings::writeAccount(paths,
                                  host.isEmpty() ? QString::fromStdString(sim.host()) : host);
}

void WindowRig::configureGateway(const QString& host) {
    StationSettings::writeGateway(paths,
                                  host.isEmpty() ? QString::fromStdString(sim.host()) : host);
}

// If no port could be taken, the settings still name port 0, so the caller checks the result.
quint16 WindowRig::configureGatewayAway() {
    const quint16 port = closedPort();
    configureStore();
    configureGateway(QStringLiteral("127.0.0.1:%1").arg(port));
    return port;
}

void WindowRig::queue(int from, int n) const {
    // A connection of its own: a file store exists only once the window first connected.
    Connection store(paths.programFolder);
    store.Open(m_store);
    QStringList values;
    // Padding to four digits keeps numbers at eleven digits: i = 29 gives 13800000029. From 10000
    // on they would grow longer.
    for (int i = from; i < from + n; ++i)
        values << QStringLiteral("('1380000%1','m')").arg(i, 4, 10, QLatin1Char('0'));
    store.Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr,Content) VALUES ") +
                  values.join(u','));
}

void WindowRig::settle(frmMain& window) {
    runOnThreadOf(window.dispatcher(), [] {});
}

bool WindowRig::waitUntilUnloaded(const frmMain& window) {
    return QTest::qWaitFor([&] { return window.stationUnloaded(); }, 30000);
}

void WindowRig::answerNextModal(std::function<void(QWidget*)> answer) {
    // The timer fires inside the dialog's own loop, so this is called before the dialog opens.
    // Finding no modal yet, it arms itself again.
    QTimer::singleShot(0, [answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            answerNextModal(answer);
            return;
        }
        answer(modal);
    });
}

quint16 WindowRig::closedPort() {
    QTcpServer s;
    // The listener closes on return, which frees the port.
    return s.listen(QHostAddress::LocalHost) ? s.serverPort() : 0;
}
