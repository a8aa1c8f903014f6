/*
 * Sets up what every fuzz target needs before it runs an input. A one-time set-up loads the media
 * libraries, mutes their log and installs a host whose boxes do nothing and whose main-thread
 * calls run at once. A scratch folder is made in the temporary folder on first use and removed
 * when the process exits. WriteBytes puts an input into a file in that folder. Targets call
 * SetUpQuietly first and only then use the folder.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

extern "C" {
#include <libavutil/log.h>
}

#include "host/Host.h"
#include "host/MainLoopHost.h"
#include "media/AvLib.h"

namespace tidefin::fuzz {

namespace {

// Boxes are expected answers to bad input here, not findings; printing them would only slow the
// run down.
class QuietHost final : public MainLoopHost {
 public:
  // Both calls run fn on the calling thread before returning, so work the code hands to the main
  // thread is done within the same input's run.
  void RunOnMain(const std::function<void()>& fn) override { fn(); }
  void PostToMain(std::function<void()> fn) override { fn(); }
  void ShowErrorBox(const std::string&) override {}
  void ShowInfoBox(const std::string&) override {}
  // Every question is answered no.
  bool ConfirmBox(const std::string&) override { return false; }
  void OpenDocument(const std::string&) override {}
  void ShowInFolder(const std::string&) override {}
  void ShutdownComputer() override {}
};

struct Scratch {
  std::filesystem::path path;
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the XXXXXX in the buffer
    // itself, so pattern then holds the created path.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tidefin-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
    path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    // Uses the error_code overload so a failed removal at process exit throws nothing from the
    // destructor.
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

void SetUpQuietly() {
  // A function-local static runs its initializer once, even with several threads, so repeated
  // calls cost nothing.
  static const bool done = [] {
    LoadAVLibs();
    av_log_set_level(AV_LOG_QUIET);
    // Static, so the pointer handed to SetCurrentHost stays valid for the whole process.
    static QuietHost host;
    SetCurrentHost(&host);
    return true;
  }();
  (void)done;
}

const std::filesystem::path& ScratchFolder() {
  // Made on first call and destroyed at exit, which removes the folder with everything written
  // into it.
  static const Scratch scratch;
  return scratch.path;
}

void WriteBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Throws std::runtime_error, not tidefin::Error, so the targets' catch blocks do not swallow a
  // failed write.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace tidefin::fuzz
