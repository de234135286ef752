#pragma once

#include "station/DispatcherHost.h"
#include "station/DispatcherObserver.h"
#include "window/ActivityFile.h"

#include <QObject>
#include <functional>

class Clock;
class StationWindow;

/**
 * The dispatcher's host and observer on the station's thread. It writes the activity file and
 * carries every other call across to the window's thread, queued in the order the dispatcher
 * makes them: what the window shows goes on without waiting; what the window is asked (a
 * settings dialog, a question) is waited for with this thread's own events running, as they ran
 * under a modal dialog when the station shared the window's thread. Neither thread ever blocks
 * on the other, so a close or a shutdown always gets through.
 */
class StationHost final : public QObject, public DispatcherHost, public DispatcherObserver {
public:
    /** The window's calls run on the thread of `windowSide`; `windowState` hears the events. */
    StationHost(StationWindow& window, DispatcherObserver& windowState, const Clock& clock,
                QObject& windowSide);

    /** A stamped line of the window's own into the activity file. */
    void fileLine(const QString& stampedLine);
    /** Only its path is read off this thread. */
    const ActivityFile& activityFile() const { return m_file; }

    // DispatcherHost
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
    void failureReason(Failure failure, const QString& reason) override;

    // DispatcherObserver: every event goes on to the window's state.
    void databaseConnected(bool connected) override;
    void gatewayLoggedOn(bool loggedOn) override;
    void rowsClaimed(int count) override;
    void submitStarting() override;
    void submitDone(qint32 rc) override;
    void incomingStored() override;
    void sendPassDone() override;
    void countersRefreshed(const StationCounters& counters) override;
    void rowsSpooled(int count) override;
    void unloading() override;
    void settingsReloaded(const QString& problems) override;

private:
    /** Runs `call` on the window's thread, after everything passed there before. The call
     * takes nothing of this object: it may run after the station's end. */
    void onWindow(std::function<void()> call);
    /**
     * Asks the window and waits for its answer, running this thread's events; `unanswered`
     * when the thread is told to end first.
     */
    bool askWindow(std::function<bool()> question, bool unanswered);
    template <typename... Params, typename... Args>
    void tellState(void (DispatcherObserver::*event)(Params...), Args... args) {
        onWindow([&state = m_windowState, event, args...] { (state.*event)(args...); });
    }

    StationWindow& m_window;
    DispatcherObserver& m_windowState;
    const Clock& m_clock;
    QObject& m_windowSide;
    ActivityFile m_file; // the station thread's only
};
