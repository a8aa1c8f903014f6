// A plain driver for the fuzz targets, for builds without libFuzzer (the sanitizer test build):
// every file of the given corpus folders is run once, then -runs=N inputs made from them by a
// fixed-seed random mutator (bit flips, byte changes, cut, copied and inserted pieces, boundary
// numbers), so that a run is the same every time. When an input ends the process (a sanitizer
// report, an uncaught exception) it is written to ./replay-failure for the libFuzzer program or
// the driver to run again.
//   fuzz-replay-TARGET [-runs=N] [-seed=S] [-max_len=L] CORPUS...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <exception>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "FuzzSupport.h"

namespace {

namespace fs = std::filesystem;
using Input = std::vector<uint8_t>;

Input ReadInput(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Input(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Mutator {
 public:
  Mutator(uint32_t seed, size_t max_len) : random_(seed), max_len_(max_len) {}

  Input Make(const std::vector<Input>& corpus) {
    Input in = corpus.empty() ? Input() : corpus[Below(corpus.size())];
    const size_t steps = 1 + Below(4);
    for (size_t i = 0; i < steps; ++i) Mutate(in, corpus);
    if (in.size() > max_len_) in.resize(max_len_);
    return in;
  }

 private:
  size_t Below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
  uint8_t Byte() { return static_cast<uint8_t>(random_()); }

  void Mutate(Input& in, const std::vector<Input>& corpus) {
    switch (Below(8)) {
      case 0:  // flip a bit
        if (!in.empty()) in[Below(in.size())] ^= static_cast<uint8_t>(1u << Below(8));
        break;
      case 1:  // any byte
        if (!in.empty()) in[Below(in.size())] = Byte();
        break;
      case 2: {  // a boundary value over 1, 2 or 4 bytes
        static const uint8_t kEdges[] = {0x00, 0xff, 0x7f, 0x80, 0x01};
        const size_t width = size_t{1} << Below(3);
        if (in.size() < width) break;
        const size_t at = Below(in.size() - width + 1);
        const uint8_t v = kEdges[Below(sizeof kEdges)];
        for (size_t k = 0; k < width; ++k) in[at + k] = k == 0 || v == 0x00 || v == 0xff ? v : 0x00;
        break;
      }
      case 3: {  // cut a piece out
        if (in.empty()) break;
        const size_t at = Below(in.size());
        in.erase(in.begin() + static_cast<std::ptrdiff_t>(at),
                 in.begin() + static_cast<std::ptrdiff_t>(at + 1 + Below(std::min<size_t>(in.size() - at, 64))));
        break;
      }
      case 4: {  // insert random bytes
        const size_t at = Below(in.size() + 1);
        Input piece(1 + Below(8));
        for (auto& b : piece) b = Byte();
        in.insert(in.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
        break;
      }
      case 5: {  // repeat a piece of the input
        if (in.empty()) break;
        const size_t from = Below(in.size());
        const size_t length = 1 + Below(std::min<size_t>(in.size() - from, 64));
        const Input piece(in.begin() + static_cast<std::ptrdiff_t>(from),
                          in.begin() + static_cast<std::ptrdiff_t>(from + length));
        in.insert(in.begin() + static_cast<std::ptrdiff_t>(Below(in.size() + 1)), piece.begin(), piece.end());
        break;
      }
      case 6: {  // a piece of another input over this one
        if (corpus.empty() || in.empty()) break;
        const Input& other = corpus[Below(corpus.size())];
        if (other.empty()) break;
        const size_t from = Below(other.size());
        const size_t length = std::min({1 + Below(64), other.size() - from, in.size()});
        std::copy_n(other.begin() + static_cast<std::ptrdiff_t>(from), length,
                    in.begin() + static_cast<std::ptrdiff_t>(Below(in.size() - length + 1)));
        break;
      }
      default:  // cut the end off
        if (!in.empty()) in.resize(Below(in.size()));
        break;
    }
  }

  std::mt19937 random_;
  size_t max_len_;
};

// The input being run, kept for the report of a failure.
const Input* g_current = nullptr;
std::string g_current_name;

void KeepFailingInput() {
  if (!g_current) return;
  std::ofstream out("replay-failure", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(g_current->data()), static_cast<std::streamsize>(g_current->size()));
  std::fprintf(stderr, "replay: %s failed; its bytes are in %s\n", g_current_name.c_str(),
               (fs::current_path() / "replay-failure").c_str());
}

void Run(const Input& in, std::string name) {
  g_current = &in;
  g_current_name = std::move(name);
  LLVMFuzzerTestOneInput(in.data(), in.size());
  g_current = nullptr;
}

bool Flag(const std::string& arg, const char* name, unsigned long& value) {
  const std::string prefix = std::string("-") + name + "=";
  if (arg.rfind(prefix, 0) != 0) return false;
  value = std::strtoul(arg.c_str() + prefix.size(), nullptr, 10);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long runs = 0;
  unsigned long seed = 1;
  unsigned long max_len = 65536;
  std::vector<Input> corpus;
  std::vector<std::string> names;
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(&KeepFailingInput);
#endif
  std::set_terminate([] {
    if (const std::exception_ptr e = std::current_exception()) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        std::fprintf(stderr, "replay: uncaught exception: %s\n", x.what());
      } catch (...) {
        std::fprintf(stderr, "replay: uncaught exception\n");
      }
    }
    KeepFailingInput();
    std::abort();
  });
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (Flag(arg, "runs", runs) || Flag(arg, "seed", seed) || Flag(arg, "max_len", max_len)) continue;
    if (arg.rfind('-', 0) == 0) continue;  // other libFuzzer flags mean nothing here
    const fs::path path = arg;
    if (!fs::exists(path)) continue;  // a target with no seeds of that kind
    if (fs::is_directory(path)) {
      std::vector<fs::path> files;
      for (const auto& e : fs::directory_iterator(path))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (const auto& f : files) {
        corpus.push_back(ReadInput(f));
        names.push_back(f.string());
      }
    } else {
      corpus.push_back(ReadInput(path));
      names.push_back(path.string());
    }
  }
  for (size_t i = 0; i < corpus.size(); ++i) Run(corpus[i], names[i]);
  Mutator mutator(static_cast<uint32_t>(seed), max_len);
  for (unsigned long r = 0; r < runs; ++r) {
    const Input in = mutator.Make(corpus);
    Run(in, "mutated input " + std::to_string(r + 1) + " of -seed=" + std::to_string(seed));
  }
  std::printf("%zu corpus inputs and %lu mutated inputs ran\n", corpus.size(), runs);
  return 0;
}
