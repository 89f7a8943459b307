// SPDX-License-Identifier: MIT
// A map by text that holds only its most recently used entries, so that what
// a run remembers of the host's folders stays the same size however many
// folders the board has.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace irtall::host {

template <class Value>
class RecentCache {
 public:
  explicit RecentCache(std::size_t room) : room_(room < 1 ? 1 : room) {}

  // The value under `key`, which becomes the most recent; null when none is
  // held. Valid until the next Insert or Clear.
  Value* Find(std::string_view key) {
    auto found = index_.find(key);
    if (found == index_.end())
      return nullptr;
    entries_.splice(entries_.begin(), entries_, found->second);
    return &found->second->second;
  }

  // Holds `value` under `key`, which must not be held yet, as the most
  // recent; beyond the room the least recent goes.
  Value& Insert(std::string key, Value value) {
    entries_.emplace_front(std::move(key), std::move(value));
    index_.emplace(entries_.front().first, entries_.begin());
    if (entries_.size() > room_) {
      index_.erase(entries_.back().first);
      entries_.pop_back();
    }
    return entries_.front().second;
  }

  void Clear() {
    index_.clear();
    entries_.clear();
  }

  std::size_t size() const { return entries_.size(); }

 private:
  using Entries = std::list<std::pair<std::string, Value>>;
  std::size_t room_;
  Entries entries_;
  // Keys are views of the entries' own keys, which stay put in the list.
  std::unordered_map<std::string_view, typename Entries::iterator> index_;
};

}  // namespace irtall::host
