#pragma once

class QLineEdit;

/** Password echo with "*" for every character, whatever the style's own mask character. */
void ShowAsterisks(QLineEdit* box);
