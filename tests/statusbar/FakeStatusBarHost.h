/*
 * Plays the control's surroundings in memory: the drawing surface, labels, timer settings, clock
 * and ambient values, all held in public fields that a test sets before a call and reads after it.
 * Label setters look their label up first and ignore an index that is not loaded, and a change of
 * caption or auto-size measures the label again. The timer is just recorded and never fires, so a
 * test calls the control's tick itself after moving the clock.
 */
#pragma once

#include "common/Clock.h"
#include "statusbar/StatusBarHost.h"

#include <QLocale>
#include <QMap>
#include <QStringList>
#include <QVector>

/**
 * A host that measures text deterministically: every character is 120 twips wide, every label
 * 180 twips high. It records the drawing calls so tests can check the layout exactly.
 */
class FakeStatusBarHost : public StatusBarHost {
public:
    static constexpr float CharWidth = 120;
    static constexpr float LabelHeight = 180;

    struct Label {
        bool visible = false;
        bool autoSize = true;
        QString caption;
        OleColor foreColor = 0;
        StdFont font;
        float left = 0, top = 0, width = 0, height = 0;
        int hiddenCaptionChanges = 0; ///< captions set while hidden (cutting)
        int visibleCaptionChanges = 0;
    };
    struct Line {
        float x, y, dx, dy;
        OleColor colour;
    };

    float width = 9000;
    float height = 345;
    bool userMode = true;
    ManualClock clock;
    OleColor backColor = OleColor(0x00C8D0D4);
    bool enabled = true;
    FontRef ownFont = songTi9();
    FontRef ambient = songTi9();

    // Label 0 exists from the start, without labelLoad; other indexes appear when they are loaded.
    QMap<int, Label> labels{{0, Label{}}};
    QVector<Line> lines;
    int clsCount = 0;
    int picturesDrawn = 0;
    QStringList changed;
    int resizeEvents = 0;
    int neededWidthChanges = 0;
    bool timerEnabled = false;
    int timerInterval = 0;

    // Forgets the drawing alone. Labels with their caption counters, changed, resizeEvents and
    // neededWidthChanges keep their values, so a test that counts those from zero resets them
    // itself.
    void resetDrawing() {
        lines.clear();
        clsCount = 0;
        picturesDrawn = 0;
    }

    float surfaceWidth() const override { return width; }
    float surfaceHeight() const override { return height; }
    void surfaceCls() override {
        ++clsCount;
        // Clearing drops the recorded lines, so lines holds what was drawn since the last clear,
        // while clsCount and picturesDrawn add up over several paints.
        lines.clear();
    }
    void surfacePaintPicture(const PictureRef&, float, float, float, float) override {
        ++picturesDrawn;
    }
    void surfaceLine(float x, float y, float dx, float dy, OleColor colour) override {
        lines.append({x, y, dx, dy, colour});
    }
    OleColor surfaceBackColor() const override { return backColor; }
    void setSurfaceBackColor(OleColor c) override { backColor = c; }
    bool surfaceEnabled() const override { return enabled; }
    void setSurfaceEnabled(bool e) override { enabled = e; }
    FontRef surfaceFont() const override { return ownFont; }

    // QMap::insert replaces an existing entry, so loading an index twice resets that label to
    // hidden, auto-sized and empty.
    void labelLoad(int i) override { labels.insert(i, Label{}); }
    void labelUnload(int i) override { labels.remove(i); }
    void labelSetAutoSize(int i, bool a) override {
        if (auto* l = find(i)) {
            l->autoSize = a;
            fit(*l);
        }
    }
    void labelSetVisible(int i, bool v) override {
        if (auto* l = find(i))
            l->visible = v;
    }
    void labelSetCaption(int i, const QString& c) override {
        if (auto* l = find(i)) {
            l->caption = c;
            // Counted by the visibility at the moment of the call, even when the new text equals
            // the old one.
            ++(l->visible ? l->visibleCaptionChanges : l->hiddenCaptionChanges);
            fit(*l);
        }
    }
    void labelSetForeColor(int i, OleColor c) override {
        if (auto* l = find(i))
            l->foreColor = c;
    }
    void labelSetFont(int i, const StdFont& f) override {
        if (auto* l = find(i))
            l->font = f;
    }
    float labelWidth(int i) const override {
        const auto it = labels.constFind(i);
        return it == labels.constEnd() ? 0 : it->width;
    }
    float labelHeight(int i) const override {
        const auto it = labels.constFind(i);
        return it == labels.constEnd() ? 0 : it->height;
    }
    // Sets the size even while auto-size is on; the next caption then measures the label again and
    // overrides it.
    void labelMove(int i, float left, float top, float w, float h) override {
        if (auto* l = find(i)) {
            l->left = left;
            l->top = top;
            l->width = w;
            l->height = h;
        }
    }
    quintptr pictureHandle(const PictureRef& p) const override { return p && !p->isNull() ? 1 : 0; }
    void timerSetEnabled(bool e) override { timerEnabled = e; }
    void timerSetInterval(int ms) override { timerInterval = ms; }
    QDateTime currentDateTime() const override { return clock.now(); }
    QString formatDateTime(const QDateTime& when, const QString& pattern) const override {
        // The C locale keeps day and month names the same on every machine.
        return QLocale::c().toString(when, pattern);
    }
    bool ambientUserMode() const override { return userMode; }
    FontRef ambientFont() const override { return ambient; }
    void propertyChanged(const QString& name) override { changed << name; }
    void raiseResize() override { ++resizeEvents; }
    void neededWidthChanged() override { ++neededWidthChanges; }

private:
    // Returns null for an absent index; the map's operator[] would create the label instead.
    Label* find(int i) {
        auto it = labels.find(i);
        return it == labels.end() ? nullptr : &it.value();
    }
    // "abc" becomes 360 by 180; an empty caption gets width 0 but keeps height 180. With auto-size
    // off the last size stays.
    static void fit(Label& l) {
        if (l.autoSize) {
            l.width = CharWidth * float(l.caption.size());
            l.height = LabelHeight;
        }
    }
};
