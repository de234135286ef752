/*
 * Runs smsclientMain with window and service objects that outlive the call, returning its exit
 * code.
 */
#include "RunWindow.h"
#include "service/ServiceAdditions.h"
#include "startup/SmsclientMain.h"

int main(int argc, char** argv) {
    MainWindowStartUp window;
    ServiceAdditions service;
    return smsclientMain(argc, argv, &window, service);
}
