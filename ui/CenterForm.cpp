/*
 * Moves a form into place on its own screen or, failing that, the primary one; without a form or
 * any screen nothing moves.
 */
#include "CenterForm.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void CenterForm(QWidget* form) {
    if (!form)
        return;
    const QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    const QSize size = form->frameGeometry().size();
    const float left = static_cast<float>(avail.width() - size.width()) / 2.0f;
    // With 900 free and a frame 600 high, 100 stays above and 200 below.
    const float top = static_cast<float>(avail.height() - size.height()) / 3.0f;
    form->move(avail.x() + static_cast<int>(left), avail.y() + static_cast<int>(top));
}
