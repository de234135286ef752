#pragma once

class QWidget;

/**
 * Keeps a modal question from being minimised. Some window managers (openbox among them) give
 * every window a minimise button whatever it asks for; a question minimised away leaves its
 * owner blocked behind nothing. A minimised question is shown again at once.
 */
void StayInView(QWidget* dialog);
