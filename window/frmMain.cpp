#include "frmMain.h"

#include "ActivityView.h"
#include "MainWindowPanelList.h"
#include "StationTray.h"
#include "dialogs/frmAccountInfo.h"
#include "dialogs/frmDBSetting.h"
#include "dialogs/frmGWSetting.h"
#include "frmPrompt.h"
#include "station/ActivityLog.h"
#include "statusbar/StatusBarError.h"
#include "statusbar/ucStatusBar.h"
#include "ui/CenterForm.h"
#include "ui/DesignedFont.h"
#include "ui/Twips.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

namespace {
// In twips, like the margins below: 8790 by 6555 makes 586 by 437 pixels.
constexpr int FormWidth = 8790;
constexpr int FormHeight = 6555;
// The log box keeps these margins to the window's outer size.
constexpr int LogWidthMargin = 135;
constexpr int LogHeightMargin = 1080;
} // namespace

frmMain::frmMain(ProgramPaths paths, const Clock& clock, TimerFactory& timers, QWidget* parent)
    : QMainWindow(parent), m_paths(std::move(paths)), m_clock(clock), m_state(clock, timers),
      m_station(*this, m_state, m_paths, clock, timers) {
    setWindowTitle(Dispatcher::windowCaption());
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    setFont(SongtiFont(9));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_logArea = new QWidget(central);
    txtLog = new QPlainTextEdit(m_logArea);
    txtLog->setReadOnly(true);
    txtLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    txtLog->setGeometry(Twips::rect(30, 30, 8715, 6165));
    m_view = std::make_unique<ActivityView>(txtLog);
    txtLog->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(txtLog, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = createLogContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(txtLog->viewport()->mapToGlobal(at));
    });
    layout->addWidget(m_logArea, 1);
    const MainWindowPanelList panels = readMainWindowPanelList(m_paths);
    stb = ucStatusBar::createMainWindowBar(central, &clock, panels.panelString);
    if (!panels.panelString.isEmpty() && stb->ItemCount() == 0) {
        // Nothing in the file the bar could read: the designed panels rather than none.
        delete stb;
        stb = ucStatusBar::createMainWindowBar(central, &clock);
        windowLine(panelListProblemLine(panels.file, QStringLiteral("no panel in it")));
    } else if (!panels.problem.isEmpty()) {
        windowLine(panels.problem);
    }
    stb->setFixedHeight(Twips::px(345));
    layout->addWidget(stb);
    setCentralWidget(central);

    buildMenus();
    resize(Twips::px(FormWidth), Twips::px(FormHeight));

    m_tray = new StationTray(this, Dispatcher::windowCaption(), m_state,
                             [this](const QString& text) { windowLine(text); });

    // Loading the window; the station has loaded already.
    CenterForm(this);
}

frmMain::~frmMain() {
    // Before anything the station's calls could still reach.
    m_station.stop();
}

void frmMain::buildMenus() {
    mnuSetting = menuBar()->addMenu(QStringLiteral("设置(&S)"));
    mnuLogStyle = mnuSetting->addAction(QStringLiteral("详细日志"));
    mnuLogStyle->setCheckable(true);
    mnuLogStyle->setVisible(false);
    mnuSettingBlank = mnuSetting->addSeparator();
    mnuSettingBlank->setVisible(false);
    mnuDBSetting = mnuSetting->addAction(QStringLiteral("数据库设置(&D)"));
    mnuGWSetting = mnuSetting->addAction(QStringLiteral("短信网关设置(&G)"));
    mnuSettingBlank2 = mnuSetting->addSeparator();
    mnuBrowAccount = mnuSetting->addAction(QStringLiteral("查看短信帐户资料"));

    mnuOperation = menuBar()->addMenu(QStringLiteral("操作(&O)"));
    mnuResend = mnuOperation->addAction(QStringLiteral("重发失败记录"));
    mnuClearNormal = mnuOperation->addAction(QStringLiteral("取消待发送记录"));

    mnuExit = menuBar()->addAction(QStringLiteral("退出(&X)"));

    // The commands run on the station's thread; what they show comes back from it (the check
    // mark follows the dispatcher's flag, which the click inverts).
    const auto command = [this](QAction* item, void (Dispatcher::*click)()) {
        connect(item, &QAction::triggered, this,
                [this, click] { m_station.post([click](Dispatcher& d) { (d.*click)(); }); });
    };
    command(mnuLogStyle, &Dispatcher::mnuLogStyle_Click);
    command(mnuDBSetting, &Dispatcher::mnuDBSetting_Click);
    command(mnuGWSetting, &Dispatcher::mnuGWSetting_Click);
    command(mnuBrowAccount, &Dispatcher::mnuBrowAccount_Click);
    command(mnuResend, &Dispatcher::mnuResend_Click);
    command(mnuClearNormal, &Dispatcher::mnuClearNormal_Click);
    // 退出 unloads the window as its close box does (reason 1): asked here, at once.
    connect(mnuExit, &QAction::triggered, this, [this] { requestClose(1); });
}

QMenu* frmMain::createLogContextMenu() {
    QMenu* menu = txtLog->createStandardContextMenu();
    menu->addSeparator();
    QAction* open = menu->addAction(QStringLiteral("打开日志文件(&L)"));
    open->setObjectName(QStringLiteral("mnuOpenLogFile"));
    open->setEnabled(QFileInfo::exists(activityFilePath()));
    connect(open, &QAction::triggered, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(activityFilePath())); });
    return menu;
}

void frmMain::requestClose(int unloadMode) {
    if (m_closing)
        return;
    // The station may be waiting on a gateway that does not answer: the question cannot wait
    // for it. A shutdown that comes while it is open answers it as cancelled (windowClosed).
    if (unloadMode < 2 && !Prompt(Dispatcher::exitQuestion()))
        return;
    passCloseOn();
}

void frmMain::passCloseOn() {
    if (m_closing)
        return;
    m_closing = true;
    emit closing();
    // Asked already: the station closes as at a shutdown, without a question of its own.
    m_station.post([](Dispatcher& d) { d.QueryUnload(2); });
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (m_unloaded) {
        event->accept();
        return;
    }
    // The window closes once the station has unloaded (windowClosed).
    event->ignore();
    requestClose(0);
}

void frmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    m_station.post([](Dispatcher& d) { d.Form_Activate(); });
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void frmMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // The window system puts its frame around the window after the first show, which moves it
    // without resizing it: the log box's margins are to the outer size, frame included.
    Form_Resize();
}

void frmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Form_Resize() does nothing while the window is minimized, so the box is fitted again when
    // the state changes back.
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

void frmMain::Form_Resize() {
    if (isMinimized())
        return;
    // Outer size of the window; a size that would go negative is skipped, the other still applies.
    const QSize outer = frameGeometry().size();
    // An outer size of 600 by 500 gives a box of 591 by 428. At an outer height of 60 the result
    // is -12, and only the width is applied.
    const int w = outer.width() - Twips::px(LogWidthMargin);
    const int h = outer.height() - Twips::px(LogHeightMargin);
    if (w >= 0)
        txtLog->resize(w, txtLog->height());
    if (h >= 0)
        txtLog->resize(txtLog->width(), h);
}

// ---------------------------------------------------------------------------------------------
// StationWindow

void frmMain::showLine(const QString& stampedLine) {
    // The box keeps its own lines, the failure reasons among them, under the same 4 KB rule.
    m_view->append(stampedLine);
    // A refusal is shown in the dialog that follows it at once, never in a later one.
    m_gatewayRefusal.clear();
}

void frmMain::setCounter(const QString& key, const QString& value) {
    try {
        stb->setCaption(PanelIndex(key), value);
    } catch (const StatusBarError&) {
        // A bar without that panel shows nothing for it.
    }
}

void frmMain::setLogStyleChecked(bool checked) {
    mnuLogStyle->setChecked(checked);
}

bool frmMain::showDBSettingDialog() {
    frmDBSetting dialog(m_paths, this);
    dialog.exec();
    // True means cancelled, the reverse of an "accepted" result; the same holds for the gateway
    // dialog.
    return dialog.Canceled();
}

bool frmMain::showGWSettingDialog() {
    frmGWSetting dialog(m_paths, this);
    if (!m_gatewayRefusal.isEmpty())
        dialog.showRefusal(std::exchange(m_gatewayRefusal, QString()));
    else if (!dialog.unreadablePassword().isEmpty())
        // The log-on stopped before asking the gateway: said only on standard error so far.
        windowLine(dialog.unreadablePassword());
    dialog.exec();
    return dialog.Canceled();
}

void frmMain::showAccountPage() {
    frmAccountInfo dialog(m_paths, this);
    dialog.exec();
}

bool frmMain::Prompt(const QString& sPrompt) {
    frmPrompt prompt(this);
    return prompt.Prompt(sPrompt);
}

void frmMain::windowClosed() {
    m_unloaded = true;
    if (!std::exchange(m_closing, true))
        emit closing();
    // A shutdown may come while a dialog of ours is open: it answers as cancelled.
    for (QDialog* dialog : findChildren<QDialog*>())
        if (dialog->isVisible())
            dialog->reject();
    // Queued: the close may be requested from inside a pass or from closeEvent itself.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void frmMain::showFailure(DispatcherHost::Failure failure, const QString& reason,
                          const QString& stampedLine) {
    m_state.failed(failure);
    if (reason.isEmpty())
        return;
    m_view->append(stampedLine);
    if (failure == DispatcherHost::Failure::Gateway)
        m_gatewayRefusal = reason;
}

void frmMain::windowLine(const QString& text) {
    const QString line = ActivityLog::stampedLine(m_clock.now(), text);
    m_view->append(line);
    m_station.fileLine(line);
}
