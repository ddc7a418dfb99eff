// Settings.h: the database component's own settings, read from its environment.

#ifndef CORVATH_SETTINGS_H
#define CORVATH_SETTINGS_H

namespace corvath {

// How long one procedure may run, in seconds, from CORVATH_QUERY_TIMEOUT: 30 when it is
// unset or not a number, 0 for no limit. Read again on every call, so a host may change
// it between loads.
unsigned QueryTimeoutSeconds();

}  // namespace corvath

#endif  // CORVATH_SETTINGS_H
