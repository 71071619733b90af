/*
 * Passes the command line to run_program and returns its exit status.
 */
#include "startup.h"

int main(int argc, char** argv) {
    return brelvik::gui::run_program(argc, argv);
}
