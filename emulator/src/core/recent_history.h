// A record that tests and instruments read (what the digit showed when, what
// the console sent, the emulator's reports), kept bounded so a run of any
// length holds the same memory: every entry, or once there were more than
// `kept`, at least the last `kept` of them. Entries are dropped in halves,
// so that keeping it bounded costs little per entry; an entry keeps its
// number (its position since the start) when earlier ones are dropped.
//
// A plain struct (`RecentHistory<T> h{kept}`), so that a device's saved
// state can hold one and be written field by field; use it through its
// functions.
#pragma once

#include <cstddef>
#include <vector>

namespace vuzo {

template <typename T>
struct RecentHistory {
    std::size_t kept_ = 1;
    std::size_t dropped_ = 0;
    std::vector<T> entries_ = {};

    // From the next entry on, at least the last `kept` (1 or more).
    void setKept(std::size_t kept) { kept_ = kept; }

    void push_back(T entry) {
        const std::size_t kept = kept_ == 0 ? 1 : kept_;
        if (entries_.size() >= 2 * kept) {
            const std::size_t old = entries_.size() - kept;
            entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(old));
            dropped_ += old;
        }
        entries_.push_back(std::move(entry));
    }
    // Starts over: nothing kept, nothing dropped.
    void clear() {
        dropped_ = 0;
        entries_.clear();
    }

    bool empty() const { return entries_.empty(); }
    // The entries kept, oldest first.
    const std::vector<T>& entries() const { return entries_; }
    // Entries ever added; the first kept one is number dropped().
    std::size_t total() const { return dropped_ + entries_.size(); }
    std::size_t dropped() const { return dropped_; }
    std::size_t kept() const { return kept_ == 0 ? 1 : kept_; }

    bool operator==(const RecentHistory&) const = default;
};

}  // namespace vuzo
