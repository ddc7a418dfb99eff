#include "Settings.h"

#include <cerrno>
#include <cstdlib>

namespace corvath {

unsigned QueryTimeoutSeconds() {
  constexpr unsigned kDefault = 30;
  const char* text = std::getenv("CORVATH_QUERY_TIMEOUT");
  if (text == nullptr || *text == '\0') return kDefault;
  char* end = nullptr;
  errno = 0;
  unsigned long seconds = std::strtoul(text, &end, 10);
  if (*end != '\0' || errno != 0 || *text == '-' || seconds > 86400UL * 365) return kDefault;
  return static_cast<unsigned>(seconds);
}

}  // namespace corvath
