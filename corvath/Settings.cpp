// Settings.cpp: reading the component's settings from the environment.

#include "Settings.h"

#include <cstdlib>

namespace corvath {

namespace {

// A procedure's time limit when the setting gives none.
constexpr unsigned kDefaultQueryTimeoutSeconds = 30;

}  // namespace

unsigned QueryTimeoutSeconds() {
  const char* text = std::getenv(kQueryTimeoutVariable);
  if (text == nullptr || *text == '\0') return kDefaultQueryTimeoutSeconds;
  unsigned long long seconds = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return kDefaultQueryTimeoutSeconds;
    // Past the maximum the value is clamped, so the digits that follow cannot overflow it.
    if (seconds <= kMaxQueryTimeoutSeconds) seconds = seconds * 10 + unsigned(*c - '0');
  }
  return seconds > kMaxQueryTimeoutSeconds ? kMaxQueryTimeoutSeconds
                                           : static_cast<unsigned>(seconds);
}

}  // namespace corvath
