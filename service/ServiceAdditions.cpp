#include "ServiceAdditions.h"

#include "ServiceSupport.h"

#include <QCoreApplication>
#include <QTextStream>

ServiceAdditions::ServiceAdditions() = default;
ServiceAdditions::~ServiceAdditions() = default;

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

DispatcherObserver& ServiceAdditions::observer() {
    return m_support->observer();
}

void ServiceAdditions::end() {
    m_support.reset();
}
