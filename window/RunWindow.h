#pragma once

#include "startup/SmsclientMain.h"

/** `smsclient [--config FILE]`: the main window on top of the display-free start-up. */
class MainWindowStartUp final : public WindowStartUp {
public:
    std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv) override;
    int run(QCoreApplication& app, const SmsclientOptions& options) override;
};
