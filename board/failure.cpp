// Standard descriptions of the automation error numbers the component raises.
#include "board/failure.h"

namespace tallowen {

// Each listed number has its standard text; any value outside the switch, including one outside
// the enumeration, falls through to the generic application-defined text.
std::string DescriptionOf(ErrorNumber number) {
  switch (number) {
    case ErrorNumber::InvalidArgument:
      return "Invalid procedure call or argument";
    case ErrorNumber::Overflow:
      return "Overflow";
    case ErrorNumber::OutOfMemory:
      return "Out of memory";
    case ErrorNumber::SubscriptOutOfRange:
      return "Subscript out of range";
    case ErrorNumber::TypeMismatch:
      return "Type mismatch";
    case ErrorNumber::BadFileName:
      return "Bad file name or number";
    case ErrorNumber::FileNotFound:
      return "File not found";
    case ErrorNumber::DiskFull:
      return "Disk full";
    case ErrorNumber::PermissionDenied:
      return "Permission denied";
    case ErrorNumber::PathFileAccess:
      return "Path/File access error";
    case ErrorNumber::ObjectRequired:
      return "Object required";
    case ErrorNumber::CannotCreateObject:
      return "ActiveX component can't create object";
    case ErrorNumber::ObjectDoesNotSupport:
      return "Object doesn't support this property or method";
    case ErrorNumber::AutomationError:
      return "Automation error";
  }
  return "Application-defined or object-defined error";
}

// Delegates to the two-argument constructor with the standard description.
Failure::Failure(ErrorNumber number) : Failure(number, DescriptionOf(number)) {}

// The standard description stays; detail is kept beside it in detail_.
Failure Failure::Because(ErrorNumber number, std::string detail) {
  Failure failure(number);
  failure.detail_ = std::move(detail);
  return failure;
}

// The Fail functions each throw a Failure carrying the standard description and never return.
void FailInvalidArgument() {
  throw Failure(ErrorNumber::InvalidArgument);
}
void FailOverflow() {
  throw Failure(ErrorNumber::Overflow);
}
void FailSubscript() {
  throw Failure(ErrorNumber::SubscriptOutOfRange);
}
void FailTypeMismatch() {
  throw Failure(ErrorNumber::TypeMismatch);
}
void FailFileNotFound() {
  throw Failure(ErrorNumber::FileNotFound);
}

}  // namespace tallowen
