// SPDX-License-Identifier: MIT
// A map by text that holds only its most recently used entries, so that what
// a run remembers of the host's folders stays the same size however many
// folders the board has.
#pragma once

#include <algorithm>
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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
    return &found->second->value;
  }

  // The value under `key`, its place among the recent ones unchanged; null
  // when none is held.
  const Value* Peek(std::string_view key) const {
    auto found = index_.find(key);
    return found == index_.end() ? nullptr : &found->second->value;
  }

  // Holds `value` under `key`, which must not be held yet, as the most
  // recent, weighing `weight` (see TrimTo); beyond the room the least recent
  // goes.
  Value& Insert(std::string_view key, Value value, std::size_t weight = 0) {
    if (entries_.size() < room_) {
      entries_.push_front({.key = std::string(key),
                           .value = std::move(value),
                           .weight = weight});
      index_.emplace(entries_.front().key, entries_.begin());
    } else {
      // The least recent entry makes room, its storage taken over: a cache
      // that is full makes nothing anew.
      auto node = index_.extract(entries_.back().key);
      entries_.splice(entries_.begin(), entries_, std::prev(entries_.end()));
      Entry& reused = entries_.front();
      weight_ -= reused.weight;
      reused.key.assign(key);
      reused.value = std::move(value);
      reused.weight = weight;
      node.key() = reused.key;
      node.mapped() = entries_.begin();
      index_.insert(std::move(node));
    }
    weight_ += weight;
    return entries_.front().value;
  }

  // Takes the value under `key` out of the cache; none when none is held.
  std::optional<Value> Take(std::string_view key) {
    auto found = index_.find(key);
    if (found == index_.end())
      return std::nullopt;
    typename Entries::iterator entry = found->second;
    index_.erase(found);
    std::optional<Value> value(std::move(entry->value));
    weight_ -= entry->weight;
    entries_.erase(entry);
    return value;
  }

  // Takes out the value that has gone longest unused; none when empty.
  std::optional<Value> TakeLeastRecent() {
    if (entries_.empty())
      return std::nullopt;
    index_.erase(entries_.back().key);
    std::optional<Value> value(std::move(entries_.back().value));
    weight_ -= entries_.back().weight;
    entries_.pop_back();
    return value;
  }

  // Lets the least recent values go, and the most recent one only where
  // `recent` says it may, until the weights of those held add up to at most
  // `room`.
  enum class Recent { Stays, MayGo };
  void TrimTo(std::size_t room, Recent recent = Recent::Stays) {
    const std::size_t least = recent == Recent::Stays ? 1 : 0;
    while (weight_ > room && entries_.size() > least)
      TakeLeastRecent();
  }

  void Clear() {
    index_.clear();
    entries_.clear();
    weight_ = 0;
  }

  std::size_t size() const { return entries_.size(); }

  // The keys held, sorted.
  std::vector<std::string> SortedKeys() const {
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (const Entry& entry : entries_)
      keys.push_back(entry.key);
    std::sort(keys.begin(), keys.end());
    return keys;
  }

 private:
  struct Entry {
    std::string key;
    Value value;
    std::size_t weight = 0;
  };
  using Entries = std::list<Entry>;
  std::size_t room_;
  std::size_t weight_ = 0;  // of every entry held
  Entries entries_;
  // Keys are views of the entries' own keys, which stay put in the list.
  std::unordered_map<std::string_view, typename Entries::iterator> index_;
};

}  // namespace irtall::host
