#pragma once

#include <QString>

class DispatcherObserver;
struct ProgramPaths;
class QTextStream;

/**
 * What running as a service adds to the headless station (start-up checks, the service
 * manager's notifier, the metrics endpoint); the service target provides it, so the start-up
 * needs nothing of it to build.
 */
class ServiceStartUp {
public:
    virtual ~ServiceStartUp() = default;
    /** Runs the start-up checks and starts the additions, writing problems and notes to err:
     *  0 to go on, else the exit status. Called once, before the dispatcher is made. */
    virtual int begin(const ProgramPaths& paths, QTextStream& err) = 0;
    /** Receives the dispatcher's events once begin has returned 0. */
    virtual DispatcherObserver& observer() = 0;
    /** Stops the additions; called once the dispatcher is gone, also after a failed begin. */
    virtual void end() = 0;
    /** For `--set`: why a value of one of the additions' keys would be refused, or empty. */
    virtual QString settingProblem(const QString& section, const QString& key,
                                   const QString& value) const {
        Q_UNUSED(section);
        Q_UNUSED(key);
        Q_UNUSED(value);
        return {};
    }
};
