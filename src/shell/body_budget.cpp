/*
 * Lends bytes out as tickets: taking one subtracts its bytes under the lock, and resetting,
 * overwriting or destroying it adds the same number back. A ticket points at its budget, so the
 * budget must outlive it.
 */
#include "shell/body_budget.h"

#include <utility>

namespace tavlen::shell {

BodyBudget::Ticket::Ticket(Ticket&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

BodyBudget::Ticket& BodyBudget::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    reset();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void BodyBudget::Ticket::reset() noexcept {
  if (budget_ != nullptr) budget_->give_back(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}

std::optional<BodyBudget::Ticket> BodyBudget::take(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  // Compared before subtracting, so the unsigned count cannot wrap: with 10 left, 10 is granted
  // and 11 refused.
  if (bytes > left_) return std::nullopt;
  left_ -= bytes;
  return Ticket(this, bytes);
}

void BodyBudget::give_back(std::uint64_t bytes) noexcept {
  std::lock_guard lock(mutex_);
  left_ += bytes;
}

}  // namespace tavlen::shell
