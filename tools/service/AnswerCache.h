// AnswerCache.h: the list answers that the owner of the list center publishes for the
// network threads, so that a read of an unchanged list is answered without the owner.
//
// Every list answer (the catalogue, the regions, one region, one kind's servers, all
// servers) has a slot. A slot's version counts the changes of that answer's content: the
// owner raises it, before it answers the write, whenever a change alters what the answer
// would show, and only then. The body is built on the owner thread when a read finds none
// for the current version, and kept in the slot for the reads that follow. The ETag is
// the run, the catalogue's load number and the slot's version, so it changes exactly
// when the content does, and a read whose If-None-Match holds it is answered 304 from the
// version alone.
//
// A table holds the slots of one loaded catalogue; a reload publishes a new table.
// Threads: versions and bodies are written by the owner thread only; the network threads
// read them (an atomic version, a lock around the body's pointer), and each keeps its own
// copy of the pointers it served last (ThreadCache) so that the lock is taken only when a
// version moved.

#ifndef SERVERLIST_SERVICE_ANSWERCACHE_H
#define SERVERLIST_SERVICE_ANSWERCACHE_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace serverlist::service {

// A body built for one version of a slot.
struct Rendered {
  uint64_t version = 0;
  std::shared_ptr<const std::string> body;
  std::string etag;
};

class AnswerSlot {
 public:
  uint64_t Version() const { return version_.load(std::memory_order_acquire); }
  // Owner thread: the content changed.
  void Bump() { version_.fetch_add(1, std::memory_order_acq_rel); }

  std::shared_ptr<const Rendered> Body() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rendered_;
  }
  // Owner thread: keeps a body built for the version it holds.
  void Keep(std::shared_ptr<const Rendered> rendered) {
    std::lock_guard<std::mutex> lock(mutex_);
    rendered_ = std::move(rendered);
  }

 private:
  std::atomic<uint64_t> version_{1};
  mutable std::mutex mutex_;
  std::shared_ptr<const Rendered> rendered_;
};

// The slots of one loaded catalogue. Its shape never changes after it is published.
struct AnswerTable {
  std::string tagPrefix;  // "RUN-LOAD.": the ETag is the prefix and a slot's version
  AnswerSlot catalogue;   // GET /v1/catalogue
  AnswerSlot regions;     // GET /v1/regions
  AnswerSlot servers;     // GET /v1/servers
  std::map<uint16_t, std::unique_ptr<AnswerSlot>> region;  // GET /v1/regions/{id}
  std::map<uint16_t, std::unique_ptr<AnswerSlot>> kind;    // GET /v1/kinds/{id}/servers

  std::string Tag(uint64_t version) const {
    return "\"" + tagPrefix + std::to_string(version) + "\"";
  }
};

// The table now in force.
class PublishedTable {
 public:
  // Owner thread.
  void Publish(std::shared_ptr<AnswerTable> table) {
    std::lock_guard<std::mutex> lock(mutex_);
    table_ = std::move(table);
    number_.fetch_add(1, std::memory_order_acq_rel);
  }
  uint64_t Number() const { return number_.load(std::memory_order_acquire); }
  std::shared_ptr<AnswerTable> Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return table_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<AnswerTable> table_;
  std::atomic<uint64_t> number_{0};
};

// What one network thread served last: the table and, per slot, the body.
class ThreadCache {
 public:
  // The table in force; null before the first is published.
  const std::shared_ptr<AnswerTable>& Table(const PublishedTable& published) {
    uint64_t number = published.Number();
    if (number != number_ || !table_) {
      bodies_.clear();
      table_ = published.Get();
      number_ = number;
    }
    return table_;
  }
  // The slot's body for version, when one was built; null when the owner must build it.
  std::shared_ptr<const Rendered> Body(const AnswerSlot& slot, uint64_t version) {
    std::shared_ptr<const Rendered>& mine = bodies_[&slot];
    if (mine && mine->version == version) return mine;
    std::shared_ptr<const Rendered> shared = slot.Body();
    if (shared && shared->version == version) mine = shared;
    return shared && shared->version == version ? shared : nullptr;
  }

 private:
  uint64_t number_ = 0;
  std::shared_ptr<AnswerTable> table_;
  std::unordered_map<const AnswerSlot*, std::shared_ptr<const Rendered>> bodies_;
};

}  // namespace serverlist::service

#endif  // SERVERLIST_SERVICE_ANSWERCACHE_H
