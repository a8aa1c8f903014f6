#pragma once
// Failures carry the system's own message text; the front ends show it.
#include <stdexcept>
#include <string>
#include <utility>

namespace tidefin {

// A failure of an operation, shown to the user with its message.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // A failure with the words of the system or library that caused it (strerror, av_strerror),
  // which the engine shows after the message.
  Error(const std::string& message, std::string reason)
      : std::runtime_error(message), reason_(std::move(reason)) {}
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

// A programming error (index out of range, wrong parameter count, ...). The message names the unit.
class AssertionError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

[[noreturn]] void FailAssertion(const char* unit, const std::string& what);

}  // namespace tidefin
