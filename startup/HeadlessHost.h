#pragma once

#include "ConsoleLines.h"
#include "station/DispatcherHost.h"

#include <QString>
#include <QTextStream>
#include <chrono>

/**
 * The dispatcher's host on a server: log lines on standard output, diagnostics on standard
 * error. Where the window would open a settings dialog it names the file and keys to set and
 * ends the program with ConfigurationNeeded. Log lines are written by a thread of their own, in
 * order, all of them before any diagnostic and at the end; a SIGKILL loses at most the lines of
 * its last moment (the rows' states are in the store).
 */
class HeadlessHost final : public DispatcherHost {
public:
    static constexpr int ConfigurationNeeded = 3;

    HeadlessHost(QString iniFile, QTextStream& out, QTextStream& err);

    void showLog(const QString& logText, const QString& newLine) override;
    void setCounter(const QString& key, const QString& value) override;
    void setLogStyleChecked(bool checked) override;
    bool showDBSettingDialog() override;
    bool showGWSettingDialog() override;
    void showAccountPage() override;
    bool Prompt(const QString& sPrompt) override;
    void windowClosed() override;
    void yield() override;
    void diagnostic(const QString& text) override;

    /** Status the program ends with. */
    int exitCode() const { return m_exitCode; }
    bool closed() const { return m_closed; }
    /** Writes the waiting log lines now. */
    void flushLog();
    /** For the stop deadline's thread: as flushLog(), waiting at most `wait` for the stream. */
    bool flushLogWithin(std::chrono::milliseconds wait);

private:
    QString m_iniFile;
    QTextStream& m_err;
    ConsoleLines m_lines;
    int m_exitCode = 0;
    bool m_closed = false;
};
