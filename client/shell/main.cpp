/*
 * Hands the command-line arguments to StartProgram and returns its result as the process exit
 * status.
 */
#include "client/shell/program.h"

int main(int argc, char** argv) { return vantorel::StartProgram(argc, argv); }
