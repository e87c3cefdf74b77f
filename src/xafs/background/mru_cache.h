// A small thread-safe cache of shared immutable values, most recently used
// first and cut to its capacity after each insertion.
//
// Each entry keeps its key beside the value; lookups take a predicate over
// (key, value), so a cache can compare a cheap hash first and whole values
// only where it matches. Nothing but the list work is done under the lock,
// and a value replaced or evicted is released after it: freeing a large
// value takes a while.
//
// Failure policy: an exception inside the lock (only allocation can throw
// there) leaves the entries as they were and turns the call into a miss. The
// cache is an optimisation and never fails a solve.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace xafs {

template <class Key, class Value>
class MruCache {
public:
    using Shared = std::shared_ptr<const Value>;

    explicit MruCache(std::size_t capacity) : capacity_(capacity) {}

    // The value of the first entry that `matches(key, value)`, moved to the
    // front; null when there is none.
    template <class Match>
    Shared find(Match matches) {
        try {
            const std::lock_guard lock(mutex_);
            const auto hit = std::find_if(entries_.begin(), entries_.end(), by(matches));
            if (hit == entries_.end()) return nullptr;
            std::rotate(entries_.begin(), hit, hit + 1);
            return entries_.front().value;
        } catch (const std::exception&) {
            return nullptr;
        }
    }

    // Puts the entry at the front, replacing an equal one, where
    // `same(key, value, other_key, other_value)` tells; the least recently
    // used falls off beyond the capacity.
    template <class Same>
    void insert(Key key, Shared value, Same same) {
        std::optional<Entry> replaced;
        std::optional<Entry> evicted;
        try {
            const std::lock_guard lock(mutex_);
            const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
                return same(e.key, *e.value, key, *value);
            });
            if (found != entries_.end()) {
                replaced.emplace(std::move(*found));
                entries_.erase(found);
            }
            entries_.push_front(Entry{std::move(key), std::move(value)});
            if (entries_.size() > capacity_) {
                evicted.emplace(std::move(entries_.back()));
                entries_.pop_back();
            }
        } catch (const std::exception&) {
        }
    }

    // Position of the first matching entry, for inspection.
    template <class Match>
    std::optional<std::size_t> position(Match matches) const {
        const std::lock_guard lock(mutex_);
        const auto found = std::find_if(entries_.begin(), entries_.end(), by(matches));
        if (found == entries_.end()) return std::nullopt;
        return static_cast<std::size_t>(found - entries_.begin());
    }

    // The keys, most recently used first, each through `project`.
    template <class Project>
    auto keys(Project project) const {
        const std::lock_guard lock(mutex_);
        std::vector<decltype(project(std::declval<const Key&>()))> out;
        for (const Entry& e : entries_) out.push_back(project(e.key));
        return out;
    }

    std::size_t size() const {
        const std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        Key key;
        Shared value;
    };

    template <class Match>
    static auto by(Match& matches) {
        return [&matches](const Entry& e) { return matches(e.key, *e.value); };
    }

    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
};

}  // namespace xafs
