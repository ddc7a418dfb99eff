// Invariant.h: checks of the invariants that the containers' comments state.
//
// SLC_INVARIANT(condition, text) checks condition in debug builds and in sanitizer
// builds (SLC_CHECK_INVARIANTS, which the build sets with SLC_SANITIZE) and ends the
// process with text when it does not hold: a broken invariant means the catalogue is
// corrupt, and going on would only hide where. SLC_RULES_HOLD(broken) does the same for
// a check that names the first rule it found broken (a const char*, null when every rule
// holds), so that the process says which. In release builds both cost nothing and their
// argument is not evaluated.

#ifndef SERVERLISTCENTER_PLATFORM_INVARIANT_H
#define SERVERLISTCENTER_PLATFORM_INVARIANT_H

#if !defined(NDEBUG) && !defined(SLC_CHECK_INVARIANTS)
#define SLC_CHECK_INVARIANTS 1
#endif

#if defined(SLC_CHECK_INVARIANTS)

namespace slc {
// Writes "invariant broken: text (file:line)" to standard error and aborts.
[[noreturn]] void InvariantBroken(const char* text, const char* file, int line) noexcept;
}  // namespace slc

#define SLC_INVARIANT(condition, text) \
  ((condition) ? static_cast<void>(0) : ::slc::InvariantBroken(text, __FILE__, __LINE__))

#define SLC_RULES_HOLD(broken)                                   \
  do {                                                           \
    if (const char* slcBrokenRule = (broken)) {                  \
      ::slc::InvariantBroken(slcBrokenRule, __FILE__, __LINE__); \
    }                                                            \
  } while (false)

#else
#define SLC_INVARIANT(condition, text) static_cast<void>(0)
#define SLC_RULES_HOLD(broken) static_cast<void>(0)
#endif

#endif  // SERVERLISTCENTER_PLATFORM_INVARIANT_H
