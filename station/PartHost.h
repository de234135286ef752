#pragma once

#include "DispatcherHost.h"
#include "store/UnreadableSecrets.h"

#include <QString>

class DispatcherObserver;

/**
 * What the dispatcher's parts (the store and gateway links, the counters, the outcome writer,
 * the claim hand-back, the daily archive, the incoming replies) need from the dispatcher that
 * runs them. Calls come on the station's thread.
 */
class PartHost {
public:
    virtual ~PartHost() = default;

    /** WriteLog: one line of the activity log; pending events and ticks run before it returns. */
    virtual void logLine(const QString& text) = 0;
    /** True once the close has begun: a part starts nothing new, above all after a logLine. */
    virtual bool closing() const = 0;
    /** Text for the operator's diagnostics (already masked); never the log. */
    virtual void diagnostic(const QString& text) = 0;
    /** Right after a failure line of the log: its reason, for a window to show. */
    virtual void failureReason(DispatcherHost::Failure failure, const QString& reason) = 0;
    /** Status bar panel `key` shows `value`. */
    virtual void setCounter(const QString& key, const QString& value) = 0;
    /** Who hears of connections, stored messages and counters; never null. */
    virtual DispatcherObserver& observer() = 0;

    /** The hint on protected values of `section` this station cannot unprotect, given to
     * diagnostic first; empty when there is none. */
    QString secretsHint(const QString& iniFile, const QString& section) {
        const QString hint = unreadableSecretsHint(iniFile, section);
        if (!hint.isEmpty())
            diagnostic(hint);
        return hint;
    }
};
