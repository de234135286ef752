/*
 * Gives the panel logic in m_control a Qt surface, labels, a timer and a clock to work with. The
 * control calls back through the StatusBarHost methods: drawing goes into the image m_surface, and
 * update() then has paintEvent copy it to the screen. Panel texts are child QLabels kept by index
 * in m_labels, with their auto-size flags in m_labelAutoSize; the two lists must keep the same
 * length. The control's measures are in twips, converted here at 15 per pixel.
 */
#include "ucStatusBar.h"

#include "MainWindowPanels.h"

#include <QLabel>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

// m_control receives *this as its host and is declared last, so the members its callbacks use are
// built before it. The timer gets its interval here but is not started.
ucStatusBar::ucStatusBar(QWidget* parent, bool userMode, const Clock* clock)
    : QWidget(parent), m_userMode(userMode), m_clock(clock ? clock : &m_systemClock),
      m_surfaceFont(songTi9()), m_ambientFont(songTi9()), m_control(*this) {
    setFont(m_surfaceFont->toQFont());
    // At least one pixel each way, since a QImage of zero width or height is null and cannot be
    // painted on.
    m_surface = QImage(qMax(1, width()), qMax(1, height()), QImage::Format_RGB32);
    m_surface.fill(oleColorToQColor(m_backColor));
    // Needs the font set above, because a new label copies font().
    labelLoad(0);
    m_tmrTime.setInterval(StatusBarControl::TimerInterval);
    connect(&m_tmrTime, &QTimer::timeout, this, [this] { m_control.OnTimerTick(); });
}

// m_control, declared last, is destroyed first, while the members its callbacks use still exist.
// The labels are child widgets, which QWidget deletes.
ucStatusBar::~ucStatusBar() = default;

ucStatusBar* ucStatusBar::createMainWindowBar(QWidget* parent, const Clock* clock,
                                              const QString& panelString) {
    auto* bar = new ucStatusBar(parent, true, clock);
    bar->setObjectName(QStringLiteral("stb"));
    bar->setFixedHeight(kMainWindowStatusBarHeight / TwipsPerPixel);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->ReadProperties(mainWindowStatusBarProperties(panelString));
    for (const QString& key : mainWindowCounterKeys()) {
        // A list passed in panelString need not hold every counter, so a position outside the list
        // is skipped. The panels must have been read before this search.
        if (const qint16 i = bar->control().GetItemIndex(key); i >= 0 && i < bar->ItemCount())
            bar->control().setKeepWhole(i, true);
    }
    return bar;
}

// Never narrower than 100 pixels: a sum of 6000 twips gives 400, while 900 gives 100 instead of
// 60. The height is 345 / 15 = 23.
QSize ucStatusBar::sizeHint() const {
    return {qMax(100, Twips::px(m_control.SumActualMinWidth())),
            kMainWindowStatusBarHeight / TwipsPerPixel};
}

QSize ucStatusBar::minimumSizeHint() const {
    // The layout keeps 15 twips of the width for the last pixel column (PaintPanels' W).
    const float needed = m_control.SumActualMinWidth() + 15;
    // Rounded up so that no part of a pixel is lost: 6000 + 15 twips give 401 pixels, and 6001 +
    // 15 give 402. neededWidthChanged makes the layout ask again.
    return {int(std::ceil(needed / TwipsPerPixel)), 0};
}

QLabel* ucStatusBar::panelLabel(int i) const {
    return label(i);
}

// Null for an index outside the list and for a gap inside it; the label methods below rely on this
// to ignore panels without a label.
QLabel* ucStatusBar::label(int i) const {
    return i >= 0 && i < m_labels.size() ? m_labels[i] : nullptr;
}

void ucStatusBar::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // Copies only the exposed part; nothing is redrawn by the control here.
    p.drawImage(event->rect().topLeft(), m_surface, event->rect());
}

void ucStatusBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_surface = QImage(qMax(1, width()), qMax(1, height()), QImage::Format_RGB32);
    m_surface.fill(oleColorToQColor(m_backColor));
    // Comes after the new image is in place, because the old drawing is gone and the control draws
    // onto m_surface.
    m_control.OnResize();
}

float ucStatusBar::surfaceWidth() const {
    return float(width() * TwipsPerPixel);
}
float ucStatusBar::surfaceHeight() const {
    return float(height() * TwipsPerPixel);
}

void ucStatusBar::surfaceCls() {
    m_surface.fill(oleColorToQColor(m_backColor));
    update();
}

void ucStatusBar::surfacePaintPicture(const PictureRef& picture, float x, float y, float w,
                                      float h) {
    if (!picture || picture->isNull())
        return;
    QPainter p(&m_surface);
    p.drawImage(QRect(Twips::px(x), Twips::px(y), Twips::px(w), Twips::px(h)), *picture);
    update();
}

// dx and dy are distances, not an end point: x 30 with dx 150 runs from pixel 2 to pixel 12. Pen
// width 0 gives a line one pixel wide.
void ucStatusBar::surfaceLine(float x, float y, float dx, float dy, OleColor colour) {
    QPainter p(&m_surface);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(oleColorToQColor(colour), 0));
    p.drawLine(Twips::px(x), Twips::px(y), Twips::px(x + dx), Twips::px(y + dy));
    update();
}

// Only stores the colour and repaints the present image; the image takes the new colour at the
// next surfaceCls or resize.
void ucStatusBar::setSurfaceBackColor(OleColor colour) {
    m_backColor = colour;
    update();
}

// Creates label i, hidden and self-sizing, unless it exists already. Loading 5 when only 0 exists
// leaves 1 to 4 as null gaps.
void ucStatusBar::labelLoad(int i) {
    if (i < 0)
        return;
    if (i >= m_labels.size()) {
        m_labels.resize(i + 1, nullptr);
        m_labelAutoSize.resize(i + 1, false);
    }
    if (m_labels[i])
        return;
    auto* l = new QLabel(this);
    l->setObjectName(QStringLiteral("lblPanel%1").arg(i));
    l->setTextFormat(Qt::PlainText);
    l->setAutoFillBackground(false);
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setMargin(0);
    l->setFont(font());
    l->hide();
    m_labels[i] = l;
    m_labelAutoSize[i] = true;
}

void ucStatusBar::labelUnload(int i) {
    if (QLabel* l = label(i)) {
        delete l;
        m_labels[i] = nullptr;
        // Trims empty entries from the end of both lists. With labels 0 to 2, unloading 1 leaves a
        // gap; unloading 2 then removes both entries.
        while (!m_labels.isEmpty() && !m_labels.last()) {
            m_labels.removeLast();
            m_labelAutoSize.removeLast();
        }
    }
}

// Runs after each caption or font change, so that labelWidth and labelHeight return the text's new
// size. With auto-size off, the size from labelMove stays.
void ucStatusBar::fitLabel(int i) {
    if (QLabel* l = label(i); l && m_labelAutoSize[i])
        l->resize(l->sizeHint());
}

void ucStatusBar::labelSetAutoSize(int i, bool autoSize) {
    if (!label(i))
        return;
    m_labelAutoSize[i] = autoSize;
    fitLabel(i);
}

void ucStatusBar::labelSetVisible(int i, bool visible) {
    if (QLabel* l = label(i))
        l->setVisible(visible);
}

void ucStatusBar::labelSetCaption(int i, const QString& caption) {
    if (QLabel* l = label(i)) {
        l->setText(caption);
        fitLabel(i);
    }
}

void ucStatusBar::labelSetForeColor(int i, OleColor colour) {
    if (QLabel* l = label(i)) {
        QPalette pal = l->palette();
        // WindowText is the palette role QLabel draws its text with.
        pal.setColor(QPalette::WindowText, oleColorToQColor(colour));
        l->setPalette(pal);
    }
}

void ucStatusBar::labelSetFont(int i, const StdFont& f) {
    if (QLabel* l = label(i)) {
        l->setFont(f.toQFont());
        fitLabel(i);
    }
}

float ucStatusBar::labelWidth(int i) const {
    const QLabel* l = label(i);
    return l ? float(l->width() * TwipsPerPixel) : 0.0f;
}

float ucStatusBar::labelHeight(int i) const {
    const QLabel* l = label(i);
    return l ? float(l->height() * TwipsPerPixel) : 0.0f;
}

// With auto-size on, the size given here lasts only until the next caption or font change; the
// position stays.
void ucStatusBar::labelMove(int i, float left, float top, float w, float h) {
    if (QLabel* l = label(i))
        l->setGeometry(Twips::px(left), Twips::px(top), Twips::px(w), Twips::px(h));
}

// The address of the shared image serves as its handle, so two equal copies have different
// handles. No picture or a null image gives 0.
quintptr ucStatusBar::pictureHandle(const PictureRef& picture) const {
    return picture && !picture->isNull() ? quintptr(picture.get()) : 0;
}

void ucStatusBar::timerSetEnabled(bool enabled) {
    if (enabled)
        m_tmrTime.start();
    else
        m_tmrTime.stop();
}

void ucStatusBar::timerSetInterval(int milliseconds) {
    m_tmrTime.setInterval(milliseconds);
}

QDateTime ucStatusBar::currentDateTime() const {
    return m_clock->now();
}

QString ucStatusBar::formatDateTime(const QDateTime& when, const QString& pattern) const {
    // The C locale gives English day and month names whatever the machine's language.
    return QLocale::c().toString(when, pattern);
}
