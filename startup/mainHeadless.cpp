#include "SmsclientMain.h"

// A build without windows: only the console modes.
int main(int argc, char** argv) {
    return smsclientMain(argc, argv, nullptr);
}
