// Program parts: pieces of the program that pull in large libraries (the web view's browser
// engine, audio playback) live in shared libraries of their own beside the executable, loaded
// the first time they are needed, so a start that never needs them never loads those libraries.
//
// A part is the file lib<name>.so in the parts folder: the executable's own folder, or the one
// SetProgramPartsFolder gave (tests and benchmarks, whose executables lie elsewhere in the build).
// A part once loaded stays loaded. UI thread or any thread.
#pragma once

#include <string>

namespace platform {

// The function `symbol` exported (extern "C") by part `name`, or nullptr with `error` saying why
// (the file missing, a library it needs missing, the symbol missing).
void* ProgramPartFunction(const std::string& name, const char* symbol, std::string* error = nullptr);
// Where parts are looked for from now on ("" for the executable's folder).
void SetProgramPartsFolder(const std::string& folder);

}  // namespace platform
