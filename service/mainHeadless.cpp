#include "ServiceAdditions.h"
#include "startup/SmsclientMain.h"

// A build without windows: only the console modes.
int main(int argc, char** argv) {
    ServiceAdditions service;
    return smsclientMain(argc, argv, nullptr, service);
}
