/*
 * Starts smsclientMain with runWindow, so this binary can open windows.
 */
#include "RunWindow.h"
#include "SmsclientMain.h"

int main(int argc, char** argv) {
    return smsclientMain(argc, argv, &runWindow);
}
