/*
 * Keeps a bounded run of numbered events, already written as server-sent event text, and lets
 * readers on other threads continue from the last number they saw. Append writes each text into a
 * shared chunk, then under the mutex lists it, drops the oldest entries and decides when waiting
 * readers wake. After hands out pointers into those chunks together with shared ownership, so a
 * text outlives its entry. A reader that is up to date leaves a callback, which is called once and
 * must be left again.
 */
#include "service/EventLog.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <random>

namespace serverlist::service {

namespace {

// A short text that differs from one process to the next.
std::string NewRun() {
  std::random_device random;
  uint64_t bits =
      (uint64_t{random()} << 32) ^ random() ^
      static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string run;
  for (int i = 0; i < 8; ++i, bits /= 36) run += kDigits[bits % 36];
  return run;
}

}  // namespace

EventLog::EventLog(boost::asio::io_context& owner, size_t maxEvents, size_t maxBytes)
    : owner_(owner),
      maxEvents_(maxEvents),
      maxBytes_(maxBytes),
      run_(NewRun()),
      wakeTimer_(owner) {}

uint64_t EventLog::LastNumber() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_;
}

std::string EventLog::Text(uint64_t number, std::string_view type, std::string_view data) const {
  std::string text;
  text.reserve(run_.size() + type.size() + data.size() + 40);
  text += "id: ";
  text += run_;
  text += '-';
  text += std::to_string(number);
  text += "\nevent: ";
  text += type;
  text += "\ndata: ";
  text += data;
  text += "\n\n";
  return text;
}

// Accepts only ids of this process's run: an id from before a restart has another prefix and
// fails. On false, number may still have changed, as "12x" after the prefix leaves 12 in it.
bool EventLog::ParseId(std::string_view id, uint64_t& number) const {
  if (id.size() <= run_.size() + 1 || id.compare(0, run_.size(), run_) != 0 ||
      id[run_.size()] != '-') {
    return false;
  }
  std::string_view digits = id.substr(run_.size() + 1);
  auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size();
}

uint64_t EventLog::Append(std::string_view type, std::string_view data) {
  std::vector<std::function<void()>> woken;
  // Only this thread appends, so the number is known before the lock is taken, and the
  // text is written where no reader looks yet.
  const uint64_t number = LastNumber() + 1;
  const std::string text = Text(number, type, data);
  // A text never spans two chunks, and one longer than kChunkBytes gets a chunk of its own size.
  if (!current_ || current_->capacity - current_->used < text.size()) {
    current_ = std::make_shared<Chunk>(std::max(kChunkBytes, text.size()));
  }
  const size_t offset = current_->used;
  std::memcpy(current_->bytes.get() + offset, text.data(), text.size());
  current_->used += text.size();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = number;
    bytes_ += text.size();
    entries_.push_back({number, current_, offset, text.size()});
    // The newest event stays even when it alone exceeds maxBytes_.
    while (entries_.size() > 1 && (entries_.size() > maxEvents_ || bytes_ > maxBytes_)) {
      bytes_ -= entries_.front().size;
      entries_.pop_front();
    }
    if (!waiting_.empty() && !wakeScheduled_) {
      auto now = std::chrono::steady_clock::now();
      if (now - lastWake_ >= kWakeInterval) {
        lastWake_ = now;
        woken.swap(waiting_);
      } else {
        // Wakes come at least kWakeInterval apart; appends during the wait find the flag set and
        // share the one timer.
        wakeScheduled_ = true;
        wakeTimer_.expires_at(lastWake_ + kWakeInterval);
        wakeTimer_.async_wait([this](const boost::system::error_code&) { WakeLater(); });
      }
    }
  }
  // Called after the lock is released, since a callback that calls After would lock mutex_ again.
  for (auto& wake : woken) wake();
  return number;
}

void EventLog::WakeLater() {
  std::vector<std::function<void()>> woken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wakeScheduled_ = false;
    lastWake_ = std::chrono::steady_clock::now();
    woken.swap(waiting_);
  }
  for (auto& wake : woken) wake();
}

EventLog::Read EventLog::After(uint64_t& after, Stream::Texts& out, size_t maxBytes,
                               std::function<void()> resume) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (after > last_) return Read::kGone;
  if (after == last_) {
    if (resume) waiting_.push_back(std::move(resume));
    return Read::kNone;
  }
  // With entries 5 to 9, after = 4 starts at index 0 and after = 6 at index 2, but after = 3 has
  // lost event 4 and gets kGone.
  if (entries_.empty() || after + 1 < entries_.front().number) return Read::kGone;
  size_t bytes = 0;
  // The first event is taken whatever its size, so a small maxBytes cannot stall a reader.
  for (size_t i = static_cast<size_t>(after + 1 - entries_.front().number);
       i < entries_.size() && (bytes == 0 || bytes + entries_[i].size <= maxBytes); ++i) {
    const Entry& entry = entries_[i];
    const char* data = entry.chunk->bytes.get() + entry.offset;
    if (!out.empty() && out.back().keep == entry.chunk &&
        out.back().data + out.back().size == data) {
      out.back().size += entry.size;  // the next event of the same run
    } else {
      out.push_back({entry.chunk, data, entry.size});
    }
    bytes += entry.size;
    after = entry.number;
  }
  return Read::kSome;
}

}  // namespace serverlist::service
