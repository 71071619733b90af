/*
 * Passes the arguments to run_program, whose result is the exit status.
 */
#include "startup.h"

int main(int argc, char** argv) { return brelvik::ui::run_program(argc, argv); }
