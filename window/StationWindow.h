#pragma once

#include "station/DispatcherHost.h"

#include <QString>

/**
 * The dispatcher's host calls as the window takes them: on the window's thread, one after the
 * other in the order the station made them (StationHost carries them across). The activity file
 * has every line already; the window shows them.
 */
class StationWindow {
public:
    virtual ~StationWindow() = default;

    /** A line of the activity log, stamped, for the log box. */
    virtual void showLine(const QString& stampedLine) = 0;
    /** A failure and its reason; `stampedLine` is the reason's line (empty with no reason). */
    virtual void showFailure(DispatcherHost::Failure failure, const QString& reason,
                             const QString& stampedLine) = 0;

    // The rest as DispatcherHost says; the dialogs modal, while the station waits for them.
    virtual void setCounter(const QString& key, const QString& value) = 0;
    virtual void setLogStyleChecked(bool checked) = 0;
    virtual bool showDBSettingDialog() = 0;
    virtual bool showGWSettingDialog() = 0;
    virtual void showAccountPage() = 0;
    virtual bool Prompt(const QString& sPrompt) = 0;
    virtual void windowClosed() = 0;
};
