#include "ServiceAdditions.h"
#include "startup/SmsclientMain.h"

// smsclientd: the station without windows, for servers and systemd.
int main(int argc, char** argv) {
    ServiceAdditions service;
    return smsclientdMain(argc, argv, service);
}
