#pragma once

#include "StatusBarControl.h"
#include "StatusBarHost.h"
#include "common/Clock.h"
#include "ui/Twips.h"

#include <QImage>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <memory>

class QLabel;

/**
 * The self-drawn status bar as a Qt widget: the host of StatusBarControl. It keeps a persistent
 * surface image (15 twips per pixel), one transparent self-sizing QLabel per panel and the
 * 480 ms timer tmrTime. All members of the bar are on control(); the main window needs only
 * createMainWindowBar() and setCaption(key, text).
 */
class ucStatusBar : public QWidget, private StatusBarHost {
    Q_OBJECT

public:
    static constexpr int TwipsPerPixel = Twips::PerPixel;

    /** userMode false places the bar in a designer (changes rebuild PanelString, no ticking).
     *  The clock is used for date panels; none means the system clock. */
    explicit ucStatusBar(QWidget* parent = nullptr, bool userMode = true,
                         const Clock* clock = nullptr);
    ~ucStatusBar() override;

    /** The main window's bar `stb`: run time, 345 twips high, its twelve stored panels read
     * (or `panelString`, a list the designer saved, where one is given). Its counters are kept
     * whole: a busy station's seven digits and more widen their panels rather than being cut. */
    static ucStatusBar* createMainWindowBar(QWidget* parent, const Clock* clock = nullptr,
                                            const QString& panelString = {});

    StatusBarControl& control() { return m_control; }
    const StatusBarControl& control() const { return m_control; }

    /** The panel's caption by key ("total") or position; throws StatusBarError when none. */
    void setCaption(const PanelIndex& Index, const QString& New_Value) {
        m_control.setCaption(Index, New_Value);
    }
    QString Caption(const PanelIndex& Index) const { return m_control.Caption(Index); }
    qint16 ItemCount() const { return m_control.ItemCount(); }
    void Refresh() { m_control.Refresh(); }

    void InitProperties() { m_control.InitProperties(); }
    void ReadProperties(const PropertyBag& bag) { m_control.ReadProperties(bag); }
    void WriteProperties(PropertyBag& bag) const { m_control.WriteProperties(bag); }

    /** The container's font, handed to a new bar by InitProperties. */
    void setAmbientFont(FontRef font) { m_ambientFont = std::move(font); }

    const QImage& surfaceImage() const { return m_surface; }
    QLabel* panelLabel(int i) const;
    QTimer& tmrTime() { return m_tmrTime; }

    QSize sizeHint() const override;
    /** As wide as every panel needs (SumActualMinWidth): a layout never cuts the last ones. */
    QSize minimumSizeHint() const override;

signals:
    /** Raised after the repaint that follows every resize. */
    void Resize();
    /** A property changed; a designer saves the bar again. */
    void PropertyChanged(const QString& name);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // StatusBarHost
    float surfaceWidth() const override;
    float surfaceHeight() const override;
    void surfaceCls() override;
    void surfacePaintPicture(const PictureRef& picture, float x, float y, float width,
                             float height) override;
    void surfaceLine(float x, float y, float dx, float dy, OleColor colour) override;
    OleColor surfaceBackColor() const override { return m_backColor; }
    void setSurfaceBackColor(OleColor colour) override;
    /** The bar's own state: a disabled container must not make the bar save Enabled false. */
    bool surfaceEnabled() const override { return !testAttribute(Qt::WA_ForceDisabled); }
    void setSurfaceEnabled(bool enabled) override { QWidget::setEnabled(enabled); }
    FontRef surfaceFont() const override { return m_surfaceFont; }
    void labelLoad(int i) override;
    void labelUnload(int i) override;
    void labelSetAutoSize(int i, bool autoSize) override;
    void labelSetVisible(int i, bool visible) override;
    void labelSetCaption(int i, const QString& caption) override;
    void labelSetForeColor(int i, OleColor colour) override;
    void labelSetFont(int i, const StdFont& font) override;
    float labelWidth(int i) const override;
    float labelHeight(int i) const override;
    void labelMove(int i, float left, float top, float width, float height) override;
    quintptr pictureHandle(const PictureRef& picture) const override;
    void timerSetEnabled(bool enabled) override;
    void timerSetInterval(int milliseconds) override;
    QDateTime currentDateTime() const override;
    QString formatDateTime(const QDateTime& when, const QString& pattern) const override;
    bool ambientUserMode() const override { return m_userMode; }
    FontRef ambientFont() const override { return m_ambientFont; }
    void propertyChanged(const QString& name) override { emit PropertyChanged(name); }
    void raiseResize() override { emit Resize(); }
    void neededWidthChanged() override { updateGeometry(); }

    QLabel* label(int i) const;
    void fitLabel(int i);

    bool m_userMode;
    const Clock* m_clock;
    SystemClock m_systemClock;
    QImage m_surface;
    OleColor m_backColor = OleColor(0x00C8D0D4);
    FontRef m_surfaceFont;
    FontRef m_ambientFont;
    QVector<QLabel*> m_labels;
    QVector<bool> m_labelAutoSize;
    QTimer m_tmrTime;
    StatusBarControl m_control;
};
