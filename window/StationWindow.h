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
    virtual void setCounter(const QString& key, const QString& value) = 0;
    virtual void setLogStyleChecked(bool checked) = 0;

    // Modal, while the station waits for the answer.
    /** The database settings dialog; its `Canceled` flag. */
    virtual bool showDBSettingDialog() = 0;
    /** The gateway settings dialog; its `Canceled` flag. */
    virtual bool showGWSettingDialog() = 0;
    virtual void showAccountPage() = 0;
    /** frmPrompt: true when the operator confirmed. */
    virtual bool Prompt(const QString& sPrompt) = 0;

    /** The station has unloaded: the window closes. */
    virtual void windowClosed() = 0;
};
