/*
 * Hands the command line to RunTesserine and exits with its result.
 */
#include "frontend/command_line.h"

int main(int argc, char** argv) { return tesserine::RunTesserine(argc, argv); }
