/*
 * Places a form on its screen: ScreenFit fits it first, as that can change the size from which the
 * place is worked out.
 */
#include "CenterForm.h"

#include "ScreenFit.h"

#include <QWidget>

void CenterForm(QWidget* form) {
    if (!form)
        return;
    ScreenFit::fit(form);
    const QRect avail = ScreenFit::available(form);
    if (avail.isEmpty())
        return;
    const QSize size = form->size().grownBy(ScreenFit::frameMargins(form));
    const float left = static_cast<float>(avail.width() - size.width()) / 2.0f;
    // A framed height of 600 in 900 available pixels leaves 300, so top is 100.
    const float top = static_cast<float>(avail.height() - size.height()) / 3.0f;
    const QRect frame(avail.x() + static_cast<int>(left), avail.y() + static_cast<int>(top),
                      size.width(), size.height());
    form->move(ScreenFit::inside(frame, avail));
}
