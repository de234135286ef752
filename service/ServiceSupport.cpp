#include "ServiceSupport.h"

#include "MetricsEndpoint.h"
#include "ServiceNotifier.h"
#include "store/AccessFile.h"
#include "store/ConfigKeys.h"
#include "store/ConnectionString.h"
#include "store/DbError.h"
#include "store/ServerList.h"
#include "store/ValueProtection.h"
#include "store/coConfig.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

/** Why `folder` cannot take new files (missing, not a folder, not writable); empty if it can. */
QString folderProblem(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.exists())
        return QStringLiteral("the folder ") + folder + QStringLiteral(" does not exist");
    if (!info.isDir())
        return folder + QStringLiteral(" is not a folder");
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("the folder ") + folder + QStringLiteral(" is not writable (") +
               errnoText() + u')';
    return {};
}

} // namespace

ServiceSupport::ServiceSupport(const ProgramPaths& paths) {
    checkSettingsFile(paths);
    if (!m_errors.isEmpty())
        return;
    checkKeyFile();
    checkEmbeddedStore(paths);
    checkServerList(paths);
    startMetrics(paths);
    if (!m_errors.isEmpty())
        return;
    m_notifier = std::make_unique<ServiceNotifier>();
    m_observers.add(m_notifier.get());
    m_observers.add(m_metrics.get());
}

ServiceSupport::~ServiceSupport() = default;

void ServiceSupport::checkSettingsFile(const ProgramPaths& paths) {
    // An unreadable file would read as "nothing configured" and send the operator after the
    // wrong problem; a missing one is a fresh station and is told what to set.
    const QByteArray name = QFile::encodeName(paths.iniFile);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        if (errno != ENOENT)
            m_errors << QStringLiteral("cannot read the settings file ") + paths.iniFile +
                            QStringLiteral(": ") + errnoText() +
                            QStringLiteral(" (its folder must be open to the user the service "
                                           "runs as)");
        return;
    }
    QFile f(paths.iniFile);
    if (!f.open(QIODevice::ReadOnly))
        m_errors << QStringLiteral("cannot read the settings file ") + paths.iniFile +
                        QStringLiteral(": ") + f.errorString() +
                        QStringLiteral(" (it must be readable by the user the service runs as)");
}

void ServiceSupport::checkKeyFile() {
    const QString key = ValueProtection::keyFilePath();
    const QFileInfo info(key);
    if (info.exists()) {
        if (::access(QFile::encodeName(key).constData(), R_OK) != 0)
            m_notes << QStringLiteral("cannot read the key file ") + key + QStringLiteral(": ") +
                           errnoText() + QStringLiteral("; protected settings read as empty");
        return;
    }
    // Made on first use; where that cannot happen, protected settings can be neither read
    // nor stored. Only an explicitly named key file is expected to have its folder already.
    if (qEnvironmentVariableIsEmpty("SMSCLIENT_KEY_FILE"))
        return;
    if (const QString why = folderProblem(info.absolutePath()); !why.isEmpty())
        m_notes << QStringLiteral("the key file ") + key +
                       QStringLiteral(" (SMSCLIENT_KEY_FILE) "
                                      "cannot be made: ") +
                       why + QStringLiteral("; protected settings can be neither read nor stored");
}

void ServiceSupport::checkEmbeddedStore(const ProgramPaths& paths) {
    // The driver's own text ("unable to open database file") names no file; this does. The
    // station still starts and retries, as for any database that is away.
    const auto items = ConnectionString::parse(coConfig(paths).ConnectString());
    if (!items)
        return;
    QString file;
    if (ConnectionString::backendOf(*items) == ConnectionBackend::SQLite) {
        file = ConnectionString::find(*items, {QStringLiteral("Database")}).value_or(QString());
    } else {
        // The Access kind's file, where the embedded engine serves it (the first-run default).
        try {
            file = AccessFile::embeddedFile(*items, paths.programFolder).value_or(QString());
        } catch (const DbError&) {
            return; // a real Access file: the connection names it
        }
    }
    if (file.trimmed().isEmpty())
        return;
    if (!file.startsWith(u'/'))
        file = paths.programFolder + u'/' + file;
    // SQLite writes its journal beside the file, so the folder must take new files.
    if (const QString why = folderProblem(QFileInfo(file).absolutePath()); !why.isEmpty())
        m_notes << QStringLiteral("the embedded store ") + file +
                       QStringLiteral(" cannot be opened for writing: ") + why;
    else if (QFileInfo::exists(file) &&
             ::access(QFile::encodeName(file).constData(), R_OK | W_OK) != 0)
        m_notes << QStringLiteral("the embedded store ") + file +
                       QStringLiteral(" is not readable and writable: ") + errnoText();
}

void ServiceSupport::checkServerList(const ProgramPaths& paths) {
    // The station would only hear libpq's refusal at every try; this says what to change.
    const auto items = ConnectionString::parse(coConfig(paths).ConnectString());
    if (!items)
        return;
    if (const QString why = ServerList::problem(*items); !why.isEmpty())
        m_notes << QStringLiteral("the connection string of [Database] ConnectString will not "
                                  "connect: ") +
                       why;
}

void ServiceSupport::startMetrics(const ProgramPaths& paths) {
    const QString address =
        coConfig(paths).LocalConfig(ConfigKeys::name(ConfigKeys::MetricsAddress.key),
                                    ConfigKeys::name(ConfigKeys::MetricsAddress.section));
    if (address.trimmed().isEmpty())
        return;
    QString error;
    m_metrics = MetricsEndpoint::start(address, error);
    if (!m_metrics) {
        m_errors << QStringLiteral("[Service] MetricsAddress=") + address + QStringLiteral(" in ") +
                        paths.iniFile + QStringLiteral(": ") + error;
        return;
    }
    m_notes << QStringLiteral("metrics on http://") + m_metrics->boundAddress() +
                   QStringLiteral("/metrics");
}
