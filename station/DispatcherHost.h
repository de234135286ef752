#pragma once

#include <QString>

/**
 * What the dispatcher needs from the window it runs in. The Qt main window is one host, the
 * headless service another, a scripted fake in tests a third.
 */
class DispatcherHost {
public:
    virtual ~DispatcherHost() = default;

    /** The activity log changed: its whole text now, and the line just added (with time stamp). */
    virtual void showLog(const QString& logText, const QString& newLine) = 0;
    /** Status bar panel `key` ("total", "normal", "successed", "failed", "mosms") shows `value`. */
    virtual void setCounter(const QString& key, const QString& value) = 0;
    /** Check mark of the hidden detailed-log menu item. */
    virtual void setLogStyleChecked(bool checked) = 0;

    /** Shows the database settings dialog modally; returns its `Canceled` flag. */
    virtual bool showDBSettingDialog() = 0;
    /** Shows the gateway settings dialog modally; returns its `Canceled` flag. */
    virtual bool showGWSettingDialog() = 0;
    /** Shows the gateway account page modally. */
    virtual void showAccountPage() = 0;
    /** frmPrompt: true when the operator confirmed the question. */
    virtual bool Prompt(const QString& sPrompt) = 0;

    /** The close was accepted and the dispatcher has unloaded: end the window. */
    virtual void windowClosed() = 0;
    /** Runs all pending window events and timer ticks before returning. */
    virtual void yield() = 0;
    /** Text for the operator's diagnostics (driver errors, already masked); never the log. */
    virtual void diagnostic(const QString& text) = 0;

    /** What failed, for failureReason. */
    enum class Failure { Database, Gateway };
    /** Right after a failure line of the log ("数据库连接失败！", "短信网关登录失败!"): its
     * reason (the driver's, the gateway's or libcurl's text, passwords masked). A window shows
     * it to its operator; a host that already gave the diagnostic need do nothing. */
    virtual void failureReason(Failure /*failure*/, const QString& /*reason*/) {}
};
