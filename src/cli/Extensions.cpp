#include "Extensions.h"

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
