#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

class QWidget;

/**
 * Keeps a form on the screen it opens on: never larger than the screen's available geometry,
 * its frame included, and (with CenterForm) placed inside it. A form that fits is left exactly
 * as designed. One that does not shrinks where its layout lets it; where its content cannot
 * shrink that far (a fixed designed size, a layout's minimum), the content scrolls inside the
 * form instead. Once the window system has put its frame around a shown form, the fit is done
 * again with the real frame.
 */
namespace ScreenFit {

/** The object name of the scroll area a form's content is moved into. */
inline constexpr const char* AreaName = "screenFitArea";

/** The frame around `form`: its own once it has one, else that of the window it belongs to
 * (its dialogs get the same), else none. */
QMargins frameMargins(const QWidget* form);

/** The available geometry of the screen `form` opens on. */
QRect available(const QWidget* form);

/** `frame` moved inside `area`; where it is larger, its top left corner at the area's. */
QPoint inside(const QRect& frame, const QRect& area);

/** Fits `form`'s size into the available geometry as above. Calling it again after the form
 * changed its size fits it anew: the content changes by as much as the form did. */
void fit(QWidget* form);

} // namespace ScreenFit
