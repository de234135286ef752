#include "StationTray.h"

#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

QIcon dot(const QColor& colour) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(160), 4));
    p.setBrush(colour);
    // The 4 pixel outline reaches 2 pixels beyond the ellipse, to 4 and 60, and so stays inside
    // the 64 pixel pixmap.
    p.drawEllipse(QRectF(6, 6, 52, 52));
    return QIcon(pixmap);
}

} // namespace

StationTray::StationTray(QWidget* window, QString caption, StationState& state, LogLine logLine)
    : QObject(window), m_window(window), m_caption(std::move(caption)), m_state(state),
      m_logLine(std::move(logLine)) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(this);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](auto reason) {
            if (reason != QSystemTrayIcon::Trigger)
                return;
            m_window->showNormal();
            m_window->raise();
            m_window->activateWindow();
        });
    }
    m_state.onChanged = [this] { update(); };
    m_state.notify = [this](const QString& text) {
        // Said in the log too: a notification may be missed, or there may be no desktop to
        // show it.
        if (m_logLine)
            m_logLine(text);
        if (notifier)
            notifier(m_caption, text);
        else
            notifyDesktop(text);
    };
    update();
    if (m_tray)
        m_tray->show();
}

StationTray::~StationTray() {
    m_state.onChanged = nullptr;
    m_state.notify = nullptr;
}

QString StationTray::title() const {
    return m_state.level() == StationState::Level::Idle
               ? m_caption
               : m_caption + QStringLiteral(" - ") + m_state.stateText();
}

QString StationTray::toolTip() const {
    return m_caption + u'\n' + m_state.stateText() + u'\n' + m_state.countersText();
}

QColor StationTray::colour(StationState::Level level) {
    switch (level) {
    case StationState::Level::DatabaseAway:
        return QColor(0xD0, 0x20, 0x20);
    case StationState::Level::GatewayAway:
        return QColor(0xE0, 0x90, 0x10);
    case StationState::Level::Sending:
        return QColor(0x20, 0x70, 0xD0);
    case StationState::Level::Idle:
        break;
    }
    return QColor(0x20, 0xA0, 0x40);
}

void StationTray::update() {
    const QString t = title();
    // Counters change with every batch; the title only when the state does.
    if (m_window->windowTitle() != t)
        m_window->setWindowTitle(t);
    if (!m_tray)
        return;
    // The null test serves the first call: m_shownLevel starts as Idle, so comparing levels alone
    // would leave an idle station without an icon. Later the picture is drawn again only for a new
    // level.
    if (m_tray->icon().isNull() || m_shownLevel != m_state.level()) {
        m_shownLevel = m_state.level();
        m_tray->setIcon(dot(colour(m_shownLevel)));
    }
    m_tray->setToolTip(toolTip());
}

void StationTray::notifyDesktop(const QString& text) {
    m_notifier.notify(m_caption, text, [this](const QString& title, const QString& body) {
        return showBalloon(title, body);
    });
}

bool StationTray::showBalloon(const QString& title, const QString& text) {
    if (!m_tray || !QSystemTrayIcon::supportsMessages())
        return false;
    m_tray->showMessage(title, text, QSystemTrayIcon::Information);
    return true;
}
