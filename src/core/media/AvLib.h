#pragma once
// The binding of the media libraries. They are linked at build time; loading checks that the
// libraries found at run time are the generation the program was built against and performs the
// one-time set-up, once per process.
#include <cstdarg>
#include <string>
#include <vector>

namespace tidefin {

// Checks and sets up every library not yet checked; on the first library whose run-time major
// version differs from the headers' raises Error("Can not load <file>"), keeping the ones before
// it. A later call continues with the libraries still missing. After success does nothing.
void LoadAVLibs();
// Forgets every loaded library and clears LibsRegistered.
void FreeAVLibs();
bool LibsRegistered();

// The media libraries in load order with the file name each is loaded from.
struct AVLibInfo {
  std::string file;     // "libavutil.so.57"
  unsigned built = 0;   // version the headers declare (AV_VERSION_INT)
  unsigned runtime = 0; // version the loaded library reports
  bool loaded = false;
};
std::vector<AVLibInfo> AVLibraries();

// Tests only: makes the library with this file name report a wrong version ("" clears it).
void SetBrokenLibraryForTest(const std::string& file);

// Version text "major.minor.micro" of an AV_VERSION_INT value.
std::string VersionText(unsigned v);

// The library log callback type (context, level, format, arguments).
using AVLogCallbackFn = void (*)(void*, int, const char*, va_list);
void InstallLogCallback(AVLogCallbackFn fn);

}  // namespace tidefin
