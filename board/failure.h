// Typed failures of the component. Each carries the automation error number it
// stands for, so the COM shell and the command-line tool report it unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace tallowen {

enum class ErrorNumber : int {
  InvalidArgument = 5,  // invalid procedure call or argument
  Overflow = 6,
  OutOfMemory = 7,
  SubscriptOutOfRange = 9,
  TypeMismatch = 13,
  BadFileName = 52,
  FileNotFound = 53,
  DiskFull = 61,
  PermissionDenied = 70,
  PathFileAccess = 75,
  ObjectRequired = 424,
  CannotCreateObject = 429,
  ObjectDoesNotSupport = 438,
  AutomationError = 440,
};

class Failure : public std::runtime_error {
 public:
  Failure(ErrorNumber number, const std::string& description)
      : std::runtime_error(description), number_(number) {}
  explicit Failure(ErrorNumber number);
  // The standard description, with plain words for a person on what was at
  // fault, such as which limit of the page was passed. The detail is no part of
  // what the host gets; the command-line tool prints it below the failure.
  static Failure Because(ErrorNumber number, std::string detail);

  ErrorNumber Number() const { return number_; }
  int Code() const { return static_cast<int>(number_); }
  const std::string& Detail() const { return detail_; }

 private:
  ErrorNumber number_;
  std::string detail_;
};

// The standard description of an error number ("Overflow", "File not found").
std::string DescriptionOf(ErrorNumber number);

[[noreturn]] void FailInvalidArgument();
[[noreturn]] void FailOverflow();
[[noreturn]] void FailSubscript();
[[noreturn]] void FailTypeMismatch();
[[noreturn]] void FailFileNotFound();

// What step returns, or fallback when a typed failure of the component ends it.
// The value is returned, never assigned from inside the step: a step that fails
// must leave nothing half written. Anything else, std::bad_alloc included, goes
// on to the caller.
template <class T, class Step>
T ValueOrOnFailure(T fallback, Step&& step) {
  try {
    return step();
  } catch (const Failure&) {
    return fallback;
  }
}

// Runs step under the skip-on-failure rule of the parse and the title lookup:
// a typed failure of the component ends the step and is skipped (false).
// Anything else, std::bad_alloc included, goes on to the caller.
template <class Step>
bool SkipOnFailure(Step&& step) {
  return ValueOrOnFailure(false, [&] {
    step();
    return true;
  });
}

}  // namespace tallowen
