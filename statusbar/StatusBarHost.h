#pragma once

#include "OleColor.h"
#include "StdFont.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <memory>

/** A background picture; a null or empty image stands for a picture whose handle is 0. */
using PictureRef = std::shared_ptr<const QImage>;
Q_DECLARE_METATYPE(PictureRef)

/**
 * Everything the bar needs from the form engine that embeds it. Units are twips. Operations
 * never throw: one on a label that does not exist does nothing and measures 0, so painting
 * always runs to the end.
 */
class StatusBarHost {
public:
    virtual ~StatusBarHost() = default;

    // The drawing surface with its persistent image.
    virtual float surfaceWidth() const = 0;
    virtual float surfaceHeight() const = 0;
    virtual void surfaceCls() = 0;
    virtual void surfacePaintPicture(const PictureRef& picture, float x, float y, float width,
                                     float height) = 0;
    /** A one-pixel line from (x, y) to (x + dx, y + dy). */
    virtual void surfaceLine(float x, float y, float dx, float dy, OleColor colour) = 0;
    virtual OleColor surfaceBackColor() const = 0;
    virtual void setSurfaceBackColor(OleColor colour) = 0;
    virtual bool surfaceEnabled() const = 0;
    virtual void setSurfaceEnabled(bool enabled) = 0;
    /** The surface's own font ("宋体" 9), used when the bar's Font is set to none. */
    virtual FontRef surfaceFont() const = 0;

    // The label array lblPanel; a new element starts hidden, transparent and self-sizing.
    virtual void labelLoad(int i) = 0;
    virtual void labelUnload(int i) = 0;
    virtual void labelSetAutoSize(int i, bool autoSize) = 0;
    virtual void labelSetVisible(int i, bool visible) = 0;
    virtual void labelSetCaption(int i, const QString& caption) = 0;
    virtual void labelSetForeColor(int i, OleColor colour) = 0;
    virtual void labelSetFont(int i, const StdFont& font) = 0;
    virtual float labelWidth(int i) const = 0;
    virtual float labelHeight(int i) const = 0;
    virtual void labelMove(int i, float left, float top, float width, float height) = 0;

    /** 0 means an empty picture. */
    virtual quintptr pictureHandle(const PictureRef& picture) const = 0;

    // tmrTime.
    virtual void timerSetEnabled(bool enabled) = 0;
    virtual void timerSetInterval(int milliseconds) = 0;

    virtual QDateTime currentDateTime() const = 0;
    virtual QString formatDateTime(const QDateTime& when, const QString& pattern) const = 0;

    /** False while the bar sits in a designer. */
    virtual bool ambientUserMode() const = 0;
    virtual FontRef ambientFont() const = 0;

    /** Marks a property as changed, so a designer saves it. */
    virtual void propertyChanged(const QString& name) = 0;
    /** The Resize event to the container. */
    virtual void raiseResize() = 0;
    /** SumActualMinWidth changed: the width the bar needs to show every panel whole. */
    virtual void neededWidthChanged() {}
};
