#include "SmsclientMain.h"

// smsclientd: the station without windows, for servers and systemd.
int main(int argc, char** argv) {
    return smsclientdMain(argc, argv);
}
