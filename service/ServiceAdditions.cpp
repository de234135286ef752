/*
 * Ties the service's start checks, notifier and metrics to the station's start-up steps. A
 * successful begin comes first, the observer is used after it, and end releases everything; the
 * settings check needs none of that state and works at any time.
 */
#include "ServiceAdditions.h"

#include "MetricsAddress.h"
#include "ServiceSupport.h"
#include "store/ConfigKeys.h"

#include <QCoreApplication>
#include <QTextStream>

ServiceAdditions::ServiceAdditions() = default;
ServiceAdditions::~ServiceAdditions() = default;

// Constructing the support object runs the checks. Errors are printed and end the start with a
// failure status, leaving the notes unprinted; notes alone still return 0.
int ServiceAdditions::begin(const ProgramPaths& paths, QTextStream& err) {
    m_support = std::make_unique<ServiceSupport>(paths);
    for (const QString& e : m_support->startErrors())
        err << QCoreApplication::applicationName() << ": " << e << '\n';
    if (!m_support->startErrors().isEmpty())
        return ServiceSupport::StartFailedStatus;
    for (const QString& n : m_support->notes())
        err << QCoreApplication::applicationName() << ": " << n << '\n';
    return 0;
}

// Valid only between begin and end, since the reference points into m_support.
DispatcherObserver& ServiceAdditions::observer() {
    return m_support->observer();
}

void ServiceAdditions::end() {
    m_support.reset();
}

// An empty result means no objection: other settings pass, and so does a blank address, which
// leaves the metrics off.
QString ServiceAdditions::settingProblem(const QString& section, const QString& key,
                                         const QString& value) const {
    if (section != QLatin1String(ConfigKeys::MetricsAddress.section) ||
        key != QLatin1String(ConfigKeys::MetricsAddress.key) || value.trimmed().isEmpty())
        return {};
    MetricsAddress a;
    QString error;
    if (!MetricsAddress::parse(value, a, error))
        return error;
    // Debian's civetweb, which serves the metrics, is built without IPv6.
    if (a.ipv6)
        return QStringLiteral("the metrics server of this system takes no IPv6 address; use an "
                              "IPv4 one, e.g. 127.0.0.1:9464");
    return {};
}
