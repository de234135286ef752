#pragma once

#include "station/Dispatcher.h"
#include "station/DispatcherHost.h"
#include "store/ProgramPaths.h"
#include "window/ActivityFile.h"
#include "window/StationState.h"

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
 * the menus and forwards everything to its dispatcher, which holds the rules.
 */
class frmMain : public QMainWindow, private DispatcherHost {
    Q_OBJECT
public:
    frmMain(ProgramPaths paths, const Clock& clock, TimerFactory& timers,
            QWidget* parent = nullptr);
    ~frmMain() override;

    Dispatcher& dispatcher() { return m_dispatcher; }
    /** A close request with its reason (0 close box, 1 the program, 2+ shutdown or signal). */
    void requestClose(int unloadMode);
    /** The log box's context menu: the standard items, then one that opens the log file. */
    QMenu* createLogContextMenu();
    const ActivityFile& activityFile() const { return m_file; }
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
    /** The dispatcher has unloaded; the window closes next. */
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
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

    /** A line of the window's own (a reason, a start-up note) in the log box and its file. */
    void windowLine(const QString& text);
    void buildMenus();
    void Form_Resize();

    ProgramPaths m_paths;
    const Clock& m_clock;
    std::unique_ptr<ActivityView> m_view;
    ActivityFile m_file;
    /** Why the gateway refused the last log-on; shown once, in the dialog that asks again. */
    QString m_gatewayRefusal;
    // Outlives the dispatcher, which reports to it until its end.
    StationState m_state;
    Dispatcher m_dispatcher;
    StationTray* m_tray = nullptr;
    QWidget* m_logArea = nullptr;
};
