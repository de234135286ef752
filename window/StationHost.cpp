#include "StationHost.h"

#include "StationWindow.h"
#include "common/Clock.h"
#include "station/ActivityLog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>
#include <memory>

namespace {

/** One question on its way to the window and back. The station thread's only. */
struct PendingAnswer {
    bool answered = false;
    bool answer = false;
    QEventLoop* wait = nullptr; ///< null once the asker has stopped waiting
};

} // namespace

StationHost::StationHost(StationWindow& window, DispatcherObserver& windowState, const Clock& clock,
                         QObject& windowSide)
    : m_window(window), m_windowState(windowState), m_clock(clock), m_windowSide(windowSide) {}

void StationHost::onWindow(std::function<void()> call) {
    QMetaObject::invokeMethod(&m_windowSide, std::move(call), Qt::QueuedConnection);
}

bool StationHost::askWindow(std::function<bool()> question, bool unanswered) {
    const auto pending = std::make_shared<PendingAnswer>();
    // The answer comes back to this object, so it is taken on this thread.
    onWindow([question = std::move(question), pending, back = this] {
        const bool answer = question();
        QMetaObject::invokeMethod(
            back,
            [pending, answer] {
                pending->answered = true;
                pending->answer = answer;
                if (pending->wait)
                    pending->wait->quit();
            },
            Qt::QueuedConnection);
    });
    // Timers, passes and a close requested meanwhile run here, as under a modal dialog. The
    // thread's end leaves every loop on it: the question then counts as unanswered.
    QEventLoop wait;
    pending->wait = &wait;
    if (!pending->answered)
        wait.exec();
    pending->wait = nullptr;
    return pending->answered ? pending->answer : unanswered;
}

void StationHost::fileLine(const QString& stampedLine) {
    m_file.append(m_clock.now(), stampedLine.mid(stampedLine.indexOf(u'\uFF1A') + 1));
}

void StationHost::showLog(const QString&, const QString& newLine) {
    fileLine(newLine);
    onWindow([&window = m_window, newLine] { window.showLine(newLine); });
}

void StationHost::setCounter(const QString& key, const QString& value) {
    onWindow([&window = m_window, key, value] { window.setCounter(key, value); });
}

void StationHost::setLogStyleChecked(bool checked) {
    onWindow([&window = m_window, checked] { window.setLogStyleChecked(checked); });
}

bool StationHost::showDBSettingDialog() {
    return askWindow([&window = m_window] { return window.showDBSettingDialog(); }, true);
}

bool StationHost::showGWSettingDialog() {
    return askWindow([&window = m_window] { return window.showGWSettingDialog(); }, true);
}

void StationHost::showAccountPage() {
    askWindow(
        [&window = m_window] {
            window.showAccountPage();
            return true;
        },
        false);
}

bool StationHost::Prompt(const QString& sPrompt) {
    return askWindow([&window = m_window, sPrompt] { return window.Prompt(sPrompt); }, false);
}

void StationHost::windowClosed() {
    onWindow([&window = m_window] { window.windowClosed(); });
}

void StationHost::yield() {
    QCoreApplication::processEvents();
}

void StationHost::diagnostic(const QString& text) {
    std::fprintf(stderr, "smsclient: %s\n", qPrintable(text));
}

void StationHost::failureReason(Failure failure, const QString& reason) {
    // Standard error, where the diagnostic went, is seen by no one in a desktop session: the
    // reason is a line of the log box and the file too.
    QString line;
    if (!reason.isEmpty()) {
        line = ActivityLog::stampedLine(m_clock.now(), reason);
        fileLine(line);
    }
    onWindow(
        [&window = m_window, failure, reason, line] { window.showFailure(failure, reason, line); });
}

void StationHost::databaseConnected(bool connected) {
    tellState(&DispatcherObserver::databaseConnected, connected);
}

void StationHost::gatewayLoggedOn(bool loggedOn) {
    tellState(&DispatcherObserver::gatewayLoggedOn, loggedOn);
}

void StationHost::rowsClaimed(int count) {
    tellState(&DispatcherObserver::rowsClaimed, count);
}

void StationHost::submitStarting() {
    tellState(&DispatcherObserver::submitStarting);
}

void StationHost::submitDone(qint32 rc) {
    tellState(&DispatcherObserver::submitDone, rc);
}

void StationHost::incomingStored() {
    tellState(&DispatcherObserver::incomingStored);
}

void StationHost::sendPassDone() {
    tellState(&DispatcherObserver::sendPassDone);
}

void StationHost::countersRefreshed(const StationCounters& counters) {
    tellState(&DispatcherObserver::countersRefreshed, counters);
}

void StationHost::rowsSpooled(int count) {
    tellState(&DispatcherObserver::rowsSpooled, count);
}

void StationHost::unloading() {
    tellState(&DispatcherObserver::unloading);
}

void StationHost::settingsReloaded(const QString& problems) {
    tellState(&DispatcherObserver::settingsReloaded, problems);
}
