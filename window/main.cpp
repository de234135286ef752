#include "RunWindow.h"
#include "startup/SmsclientMain.h"

int main(int argc, char** argv) {
    MainWindowStartUp window;
    return smsclientMain(argc, argv, &window);
}
