/*
 * Hands the command line to main_cli and exits with its result.
 */
#include "program.h"

int main(int argc, char** argv) {
    return brelvik::cli::main_cli(argc, argv);
}
