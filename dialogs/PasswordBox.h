#pragma once

class QLineEdit;

/** Password echo with "*" for every character, whatever the style's own mask character. */
void showAsterisks(QLineEdit* box);
