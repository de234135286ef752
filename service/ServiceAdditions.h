#pragma once

#include "startup/ServiceStartUp.h"

#include <memory>

class ServiceSupport;

/** The service's additions to a headless station, for smsclientd and smsclient --headless. */
class ServiceAdditions final : public ServiceStartUp {
public:
    ServiceAdditions();
    ~ServiceAdditions() override;

    int begin(const ProgramPaths& paths, QTextStream& err) override;
    DispatcherObserver& observer() override;
    void end() override;
    QString settingProblem(const QString& section, const QString& key,
                           const QString& value) const override;

private:
    std::unique_ptr<ServiceSupport> m_support;
};
