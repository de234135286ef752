/*
 * Keeps a window's position between openings, centring it the first time.
 */
#include "PickerPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void PickerPlace::place(QWidget* form) {
    if (!set) {
        const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect g = screen->geometry();
            const QSize size = form->frameGeometry().size();
            // On a screen 1920 wide starting at 0, a 400 wide window gets left 760.
            left = g.x() + (g.width() - size.width()) / 2;
            top = g.y() + (g.height() - size.height()) / 2;
        }
        set = true;
    }
    form->move(left, top);
}

void PickerPlace::remember(const QWidget* form) {
    left = form->x();
    top = form->y();
    set = true;
}
