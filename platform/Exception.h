#pragma once
// The class-library exceptions that the program raises and the standard
// exception display shows. Messages are UTF-8.

#include <stdexcept>
#include <string>

namespace korv {

class Exception : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A text that does not convert to a number.
class EConvertError : public Exception {
  public:
    using Exception::Exception;
};

// An indexed read past the end of a string list.
class EStringListError : public Exception {
  public:
    using Exception::Exception;
};

// A file that cannot be created, opened or written.
class EFileError : public Exception {
  public:
    using Exception::Exception;
};

// An internal error: a call that cannot fail in normal operation did.
class EAssertionFailed : public Exception {
  public:
    using Exception::Exception;
};

[[noreturn]] void AssertionFailed(const char* expression, const char* file, int line);

}  // namespace korv

// Guards calls that cannot fail in normal operation; the text names the call and
// the unit, as the program's internal-error reports always have.
#define KORV_ASSERT(expr, text, unit) \
    ((expr) ? void(0) : ::korv::AssertionFailed(text, unit, __LINE__))
