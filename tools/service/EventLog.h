// EventLog.h: the changes of the live state as Server-Sent Events, kept for a while so
// that a client that reconnects gets what it missed.
//
// The owner thread appends each event once, as the text the stream carries
// ("id: RUN-N\nevent: TYPE\ndata: JSON\n\n"), to the end of a chunk of memory that the
// events share; a stream that is behind writes the run of events it missed as one piece of
// a chunk, the same bytes that every other stream writes. Event numbers N count up from 1;
// RUN tells this process's events from those of an earlier one, so that a Last-Event-ID
// from before a restart is never taken for one of ours. The log keeps the last events up
// to a count and a size; a stream whose last event has been dropped must start again from
// a snapshot.
//
// Waking: a stream that has written everything leaves a wake-up with the log. Appends
// wake the waiting streams at most once per kWakeInterval, so that a burst of changes
// reaches every stream as a few writes instead of one write per change; the first change
// after a quiet spell wakes them at once.
//
// Threads: Append on the owner thread; the rest from any thread (one lock guards it).

#ifndef SERVERLIST_SERVICE_EVENTLOG_H
#define SERVERLIST_SERVICE_EVENTLOG_H

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "service/HttpTypes.h"

namespace serverlist::service {

class EventLog {
 public:
  static constexpr std::chrono::microseconds kWakeInterval{1500};

  // owner: the owner thread's loop, for the delayed wake-ups.
  EventLog(boost::asio::io_context& owner, size_t maxEvents, size_t maxBytes);

  // This process's RUN, in every event ID.
  const std::string& Run() const { return run_; }

  // The number of the last event appended; 0 before the first.
  uint64_t LastNumber() const;

  // Appends an event and returns its number. data is one line of JSON.
  uint64_t Append(std::string_view type, std::string_view data);

  // The stream text of an event that is not kept (a snapshot), numbered as the event
  // it follows.
  std::string Text(uint64_t number, std::string_view type, std::string_view data) const;

  // The number in a Last-Event-ID of this process; false for any other text.
  bool ParseId(std::string_view id, uint64_t& number) const;

  enum class Read {
    kSome,  // out received the events after `after`, up to about maxBytes, each run of
            // them that lies in one chunk as one piece
    kNone,  // there is none yet; resume, when given, will be called when there is
    kGone,  // the events after `after` are no longer held (or never were)
  };
  // The events after number `after`; `after` moves to the last one handed out.
  Read After(uint64_t& after, Stream::Texts& out, size_t maxBytes, std::function<void()> resume);

 private:
  void WakeLocked(std::vector<std::function<void()>>& woken);
  void WakeLater();

  boost::asio::io_context& owner_;
  const size_t maxEvents_;
  const size_t maxBytes_;
  const std::string run_;

  // Events lie one after another in a chunk; a chunk is never moved, and its bytes up to
  // used never change, so readers may write them out without the lock.
  struct Chunk {
    explicit Chunk(size_t size) : bytes(new char[size]), capacity(size) {}
    std::unique_ptr<char[]> bytes;
    size_t capacity;
    size_t used = 0;  // written by the owner thread only, before the events are listed
  };
  static constexpr size_t kChunkBytes = 256 * 1024;
  std::shared_ptr<Chunk> current_;  // the chunk appended to; owner thread only

  mutable std::mutex mutex_;  // guards everything below
  struct Entry {
    uint64_t number;
    std::shared_ptr<const Chunk> chunk;
    size_t offset;
    size_t size;
  };
  std::deque<Entry> entries_;  // consecutive numbers, oldest first
  size_t bytes_ = 0;           // of the events in entries_
  uint64_t last_ = 0;
  std::vector<std::function<void()>> waiting_;
  std::chrono::steady_clock::time_point lastWake_{};
  bool wakeScheduled_ = false;
  boost::asio::steady_timer wakeTimer_;  // owner thread only
};

}  // namespace serverlist::service

#endif  // SERVERLIST_SERVICE_EVENTLOG_H
