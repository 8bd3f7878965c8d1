// The entry point's logic: argument check, input, text buffer, mode choice.
#pragma once

namespace tesserine {

// True when `name` ends in ".QQ", the two letters in either case.
bool IsDecompressionName(const char* name);

// Cuts a writable name just before its last '.', unless that '.' is its
// first byte or there is none.
void StripLastExtension(char* name);

// The whole program; returns the exit status: 0 after compression, -1 after
// decompression, 1 after a wrong argument count or any failure.
int RunTesserine(int argc, char** argv);

}  // namespace tesserine
