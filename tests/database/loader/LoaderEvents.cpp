// Keeps an event log, space after each event, in a fixed buffer, and a refusal flag that the first
// take resets.
#define TEST_LIBRARY_NAME "events"
#include <cstring>

#include "TestComponent.h"

namespace {
char eventLog[4096];
bool refuseNext = false;
}  // namespace

void LoaderEventRecord(const char* event) {
  size_t used = std::strlen(eventLog);
  size_t length = std::strlen(event);
  // The 2 is for the space and the NUL; an event that does not fit is dropped whole.
  if (used + length + 2 > sizeof eventLog) return;
  std::memcpy(eventLog + used, event, length);
  eventLog[used + length] = ' ';
  eventLog[used + length + 1] = '\0';
}

const char* LoaderEventLog() { return eventLog; }

void LoaderEventClear() {
  eventLog[0] = '\0';
  refuseNext = false;
}

void LoaderEventRefuseNextCreate() { refuseNext = true; }

bool LoaderEventTakeRefusal() {
  bool refuse = refuseNext;
  refuseNext = false;
  return refuse;
}
