/*
 * Holds the three registries that feature files fill from their static initializers, and runs the
 * request steps. Each registry lives in a function-local static, so it exists before the first
 * registration whatever order the files initialize in.
 */
#include "Extensions.h"
#include <algorithm>

namespace tidefin::cli {

std::vector<RequestExtension>& RequestExtensions() {
  static std::vector<RequestExtension> list;
  return list;
}

std::vector<ConvertRunner>& ConvertRunners() {
  static std::vector<ConvertRunner> list;
  return list;
}

std::vector<Command>& Commands() {
  static std::vector<Command> list;
  return list;
}

void ApplyRequestOptions(TConversionSettings& settings, int which) {
  // Sorts a copy, stably, so steps of equal order run in registration order and the registry
  // itself is left untouched.
  auto extensions = RequestExtensions();
  std::stable_sort(
      extensions.begin(), extensions.end(),
      [](const RequestExtension& a, const RequestExtension& b) { return a.order < b.order; });
  for (const auto& e : extensions) e.apply(settings, which);
}

bool RegisterRequestExtension(RequestExtension e) {
  RequestExtensions().push_back(std::move(e));
  return true;
}

bool RegisterConvertRunner(ConvertRunner r) {
  ConvertRunners().push_back(std::move(r));
  return true;
}

bool RegisterCommand(Command c) {
  Commands().push_back(std::move(c));
  return true;
}

}  // namespace tidefin::cli
