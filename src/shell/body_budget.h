// The memory the serve door may hold for request bodies at once, across all its connections. A
// connection takes a ticket for a body's whole length before it reads the body, and gives it back
// when the call is answered; a body that does not fit in what is left is refused, never read.
//
// Thread-safe: one lock of its own, held only to count.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace tavlen::shell {

class BodyBudget {
 public:
  explicit BodyBudget(std::uint64_t total_bytes) : left_(total_bytes) {}
  BodyBudget(const BodyBudget&) = delete;
  BodyBudget& operator=(const BodyBudget&) = delete;

  // Holds its bytes of the budget until it is destroyed or reset.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket() { reset(); }
    void reset() noexcept;

   private:
    friend class BodyBudget;
    Ticket(BodyBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    BodyBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
  };

  // A ticket for `bytes`, or none when fewer are left.
  std::optional<Ticket> take(std::uint64_t bytes);

 private:
  void give_back(std::uint64_t bytes) noexcept;

  std::mutex mutex_;
  std::uint64_t left_;
};

}  // namespace tavlen::shell
