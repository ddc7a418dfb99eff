// ScopedEnvironment.h: an environment variable of the test process set for a while, for
// the settings that the database component reads from its environment.

#ifndef SERVERLISTCENTER_TESTS_SCOPEDENVIRONMENT_H
#define SERVERLISTCENTER_TESTS_SCOPEDENVIRONMENT_H

#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace dbtest {

// Sets the environment variable name to value (unsets it for a null value) for the life
// of the object, then puts back what it was. On Windows an empty value unsets it too.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* previous = std::getenv(name)) {
      previous_ = previous;
      hadPrevious_ = true;
    }
    Set(name, value);
  }
  ~ScopedEnvironment() { Set(name_.c_str(), hadPrevious_ ? previous_.c_str() : nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  static void Set(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
#endif
  }

  std::string name_;
  std::string previous_;
  bool hadPrevious_ = false;
};

}  // namespace dbtest

#endif  // SERVERLISTCENTER_TESTS_SCOPEDENVIRONMENT_H
