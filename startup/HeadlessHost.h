#pragma once

#include "station/DispatcherHost.h"

#include <QString>
#include <QTextStream>

/**
 * The dispatcher's host on a server: log lines on standard output, diagnostics on standard
 * error. Where the window would open a settings dialog it names the file and keys to set and
 * ends the program with ConfigurationNeeded.
 */
class HeadlessHost final : public DispatcherHost {
public:
    static constexpr int ConfigurationNeeded = 3;

    HeadlessHost(QString iniFile, QTextStream& out, QTextStream& err);

    void showLog(const QString& sLogText, const QString& sNewLine) override;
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

private:
    QString m_iniFile;
    QTextStream& m_out;
    QTextStream& m_err;
    int m_exitCode = 0;
    bool m_closed = false;
};
