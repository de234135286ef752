/*
 * Runs the dispatcher without a window: log lines are queued for a writer thread on one stream,
 * while text for the operator goes straight to the other, after the queue has been flushed. A call
 * for a settings dialog prints instructions and sets the exit status, which windowClosed() later
 * hands to the event loop. Counters, the log style and the account page are ignored.
 */
#include "HeadlessHost.h"

#include <QCoreApplication>

namespace {

/** Protected values set by another user or with another key file stay unreadable to the service. */
QString keyFileAdvice() {
    const QString key = qEnvironmentVariable("SMSCLIENT_KEY_FILE");
    // Unset and empty are treated alike: the instructions then end without this advice.
    if (key.isEmpty())
        return {};
    return QStringLiteral("(run it as the user this service runs as, with SMSCLIENT_KEY_FILE=") +
           key + QStringLiteral(", so that the service can read what it stores)\n");
}

} // namespace

// Both streams are held by reference and must outlive the host. Building m_lines starts its writer
// thread, so from here on `out` is to be written through m_lines only.
HeadlessHost::HeadlessHost(QString iniFile, QTextStream& out, QTextStream& err)
    : m_iniFile(std::move(iniFile)), m_err(err), m_lines(out) {}

void HeadlessHost::showLog(const QString&, const QString& newLine) {
    m_lines.add(newLine);
}

void HeadlessHost::flushLog() {
    m_lines.flush();
}

// On false the waiting lines have not been taken out of the queue by this call.
bool HeadlessHost::flushLogWithin(std::chrono::milliseconds wait) {
    return m_lines.flushWithin(wait);
}

void HeadlessHost::setCounter(const QString&, const QString&) {}

void HeadlessHost::setLogStyleChecked(bool) {}

bool HeadlessHost::showDBSettingDialog() {
    m_lines.flush();
    const QString me = QCoreApplication::applicationName();
    m_err << me << ": the database cannot be opened and no database kind is configured.\n"
          << "Set these keys in section [Database] of " << m_iniFile << ":\n"
          << "  DBType = Other | Microsoft SQL Server | Microsoft Access\n"
          << "  Other: ConnectString (e.g. Driver=SQLite3;Database=sms.db, or an ODBC string)\n"
          << "  Microsoft SQL Server: Server, Database, UID, PWD\n"
          << "  Microsoft Access: AccessFile\n"
          << "e.g.: " << me << " --config " << m_iniFile
          << " --set Database.DBType=Other --set Database.ConnectString\n"
          << "(a key given without '=' reads its value from standard input; passwords and the\n"
          << " connection string are stored protected)\n"
          << keyFileAdvice();
    m_err.flush();
    m_exitCode = ConfigurationNeeded;
    return true;
}

bool HeadlessHost::showGWSettingDialog() {
    m_lines.flush();
    const QString me = QCoreApplication::applicationName();
    m_err << me << ": no gateway account is configured, or the gateway refused it.\n"
          << "Set these keys in section [Gateway] of " << m_iniFile << ":\n"
          << "  Host (may carry a port, e.g. 127.0.0.1:8080; https://host[:port] for TLS), UID,\n"
          << "  PWD, and CAFile for an https gateway whose certificate a private authority signed\n"
          << "e.g.: " << me << " --config " << m_iniFile
          << " --set Gateway.Host=HOST --set Gateway.UID=ACCOUNT --set Gateway.PWD\n"
          << "(PWD given without '=' is read from standard input and stored protected)\n"
          << keyFileAdvice();
    m_err.flush();
    m_exitCode = ConfigurationNeeded;
    return true;
}

void HeadlessHost::showAccountPage() {}

// Nobody is there to ask: the service's own close (after a needed dialog) goes ahead.
bool HeadlessHost::Prompt(const QString&) {
    return true;
}

// The status is 0 unless a dialog call set ConfigurationNeeded before. QCoreApplication::exit()
// does nothing while no event loop runs, but m_closed still records the close.
void HeadlessHost::windowClosed() {
    m_lines.flush();
    m_closed = true;
    QCoreApplication::exit(m_exitCode);
}

// Handlers of pending events run inside this call, so the caller's state may have changed when it
// returns.
void HeadlessHost::yield() {
    QCoreApplication::processEvents();
}

// Log lines first: where both streams go to one journal, it keeps them in the order said.
void HeadlessHost::diagnostic(const QString& text) {
    m_lines.flush();
    m_err << QCoreApplication::applicationName() << ": " << text << '\n';
    m_err.flush();
}
