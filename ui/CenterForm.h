#pragma once

class QWidget;

/**
 * Horizontally centred, top at one third of the free screen height; the size is kept. A form
 * larger than the screen is first fitted to it (ScreenFit), and the place is kept inside the
 * screen's available geometry, its frame included.
 */
void CenterForm(QWidget* form);
