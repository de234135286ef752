#pragma once

/** `smsclient [--config FILE]`: the main window until it closes. Creates the QApplication. */
int runWindow(int& argc, char** argv);
