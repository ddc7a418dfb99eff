/*
 * Holds the one script and the one call log, and sets both back to defaults.
 */
#include "ScriptedDataBase.h"

namespace scripted {

Script& CurrentScript() {
  static Script script;
  return script;
}

Log& CurrentLog() {
  static Log log;
  return log;
}

void Reset() {
  CurrentScript() = Script();
  CurrentLog() = Log();
}

}  // namespace scripted
