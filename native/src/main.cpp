/*
 * Hands the command line to program_entry, whose result becomes the exit status.
 */
#include "shell/run.h"

int main(int argc, char** argv) { return nibrel::program_entry(argc, argv); }
