#include "PickerPlace.h"

#include "ui/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void PickerPlace::place(QWidget* form) {
    ScreenFit::fit(form);
    if (!set) {
        const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect g = screen->geometry();
            const QSize size = form->frameGeometry().size();
            left = g.x() + (g.width() - size.width()) / 2;
            top = g.y() + (g.height() - size.height()) / 2;
        }
        set = true;
    }
    // Where it was left, as far as the screen it opens on now holds it.
    const QSize frame = form->size().grownBy(ScreenFit::frameMargins(form));
    form->move(ScreenFit::inside(QRect(QPoint(left, top), frame), ScreenFit::available(form)));
}

void PickerPlace::remember(const QWidget* form) {
    left = form->x();
    top = form->y();
    set = true;
}
