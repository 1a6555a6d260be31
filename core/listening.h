// A listener's registration: it is told while the registration lives, and never after it has gone,
// whichever of the registration and what it listens to goes first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace core {

class Listening {
 public:
  Listening() = default;
  explicit Listening(std::function<void()> end) : end_(std::move(end)) {}
  ~Listening() { End(); }
  Listening(Listening&& other) noexcept : end_(std::exchange(other.end_, {})) {}
  Listening& operator=(Listening&& other) noexcept {
    if (this != &other) {
      End();
      end_ = std::exchange(other.end_, {});
    }
    return *this;
  }
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;

  // Ends the registration now.
  void End() noexcept {
    if (end_) std::exchange(end_, {})();
  }

 private:
  std::function<void()> end_;
};

// The listeners of one kind, told in the order they were added. One may be added or ended while
// the others are told: one ended is not told again, one added is told from the next call on.
template <typename Listener>
class Listeners {
 public:
  [[nodiscard]] Listening Add(Listener listener) {
    const std::uint64_t id = ++lastId_;
    entries_->push_back({id, std::move(listener)});
    return Listening([weak = std::weak_ptr<std::vector<Entry>>(entries_), id] {
      if (const auto entries = weak.lock()) {
        std::erase_if(*entries, [id](const Entry& entry) { return entry.id == id; });
      }
    });
  }

  // Calls `tell` with each listener still registered.
  template <typename Tell>
  void TellEach(Tell&& tell) const {
    std::vector<std::uint64_t> ids;
    for (const Entry& entry : *entries_) ids.push_back(entry.id);
    for (const std::uint64_t id : ids) {
      const auto found = std::find_if(entries_->begin(), entries_->end(),
                                      [id](const Entry& entry) { return entry.id == id; });
      if (found == entries_->end()) continue;
      // A copy: the call may end its own registration.
      Listener listener = found->listener;
      tell(listener);
    }
  }

 private:
  struct Entry {
    std::uint64_t id = 0;
    Listener listener;
  };
  std::shared_ptr<std::vector<Entry>> entries_ = std::make_shared<std::vector<Entry>>();
  std::uint64_t lastId_ = 0;
};

}  // namespace core
