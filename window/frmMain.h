#pragma once

#include "station/Dispatcher.h"
#include "store/ProgramPaths.h"
#include "window/StationState.h"
#include "window/StationThread.h"
#include "window/StationWindow.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QMenu;
class QPlainTextEdit;
class ucStatusBar;
class ActivityView;
class StationTray;

/**
 * The main window "Morvane企业短信平台客户端": shows the activity log and the counters, carries
 * the menus and forwards everything to its dispatcher, which holds the rules and runs on a
 * thread of its own (StationThread): the window only shows what it reports and passes on what
 * the operator asks, so it stays responsive while the station waits on the network.
 */
class frmMain : public QMainWindow, private StationWindow {
    Q_OBJECT
public:
    frmMain(ProgramPaths paths, const Clock& clock, TimerFactory& timers,
            QWidget* parent = nullptr);
    ~frmMain() override;

    /** The station thread's (see StationThread::dispatcher). */
    Dispatcher& dispatcher() { return m_station.dispatcher(); }
    /**
     * A close request with its reason (0 close box, 1 the program, 2+ shutdown or signal).
     * The operator's question is asked here, at once, whatever the station is waiting for.
     */
    void requestClose(int unloadMode);
    /** The station has unloaded: the window closes when asked. */
    bool stationUnloaded() const { return m_unloaded; }
    /** Ends the station's thread (after a close passed on before); also the destructor's. */
    void stopStation() { m_station.stop(); }
    /** For the stop deadline; any thread. */
    void secureForExit() { m_station.secureForExit(); }
    /** The log box's context menu: the standard items, then one that opens the log file. */
    QMenu* createLogContextMenu();
    const QString& activityFilePath() const { return m_station.activityFilePath(); }
    StationState& state() { return m_state; }
    StationTray* tray() const { return m_tray; }

    QPlainTextEdit* txtLog = nullptr;
    ucStatusBar* stb = nullptr;
    QMenu* mnuSetting = nullptr;
    QAction* mnuLogStyle = nullptr;
    QAction* mnuSettingBlank = nullptr;
    QAction* mnuDBSetting = nullptr;
    QAction* mnuGWSetting = nullptr;
    QAction* mnuSettingBlank2 = nullptr;
    QAction* mnuBrowAccount = nullptr;
    QMenu* mnuOperation = nullptr;
    QAction* mnuResend = nullptr;
    QAction* mnuClearNormal = nullptr;
    QAction* mnuExit = nullptr;

signals:
    /** A close is under way (confirmed, a shutdown, or the station's own): the process ends
     * within the stop deadline from here. Once. */
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // StationWindow
    void showLine(const QString& stampedLine) override;
    void showFailure(DispatcherHost::Failure failure, const QString& reason,
                     const QString& stampedLine) override;
    void setCounter(const QString& key, const QString& value) override;
    void setLogStyleChecked(bool checked) override;
    bool showDBSettingDialog() override;
    bool showGWSettingDialog() override;
    void showAccountPage() override;
    bool Prompt(const QString& sPrompt) override;
    void windowClosed() override;

    /** The station closes without a question of its own: asked here already, or a shutdown. */
    void passCloseOn();
    /** A line of the window's own (a start-up note) in the log box and its file. */
    void windowLine(const QString& text);
    void buildMenus();
    void Form_Resize();

    ProgramPaths m_paths;
    const Clock& m_clock;
    std::unique_ptr<ActivityView> m_view;
    /** Why the gateway refused the last log-on; shown once, in the dialog that asks again. */
    QString m_gatewayRefusal;
    bool m_closing = false;  ///< a close was passed on to the station (or came from it)
    bool m_unloaded = false; ///< the station has unloaded
    // Outlives the station, which reports to it until its end.
    StationState m_state;
    StationThread m_station;
    StationTray* m_tray = nullptr;
    QWidget* m_logArea = nullptr;
};
