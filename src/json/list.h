// The list behind a JSON array or object: a vector-like sequence in one block (two 32-bit counts,
// then the items), no block at all while it is empty, and a capacity its owner can cut to the size
// (shrink_to_fit), so a parsed array costs its items and eight bytes. Items of a type marked
// relocatable (kRelocatable, for a type whose bytes may move without its constructors) grow with
// realloc, which the system can often do without copying. Holds at most 2^32 - 1 items. A plain
// value type, not thread-safe.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace tavlen::json {

template <class T>
inline constexpr bool kRelocatable = false;

template <class T>
class List {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T*;
  using const_iterator = const T*;
  using reference = T&;
  using const_reference = const T&;

  List() = default;
  List(std::initializer_list<T> items) : List(items.begin(), items.end()) {}
  template <std::forward_iterator It>
  List(It first, It last) {
    reserve(static_cast<std::size_t>(std::distance(first, last)));
    for (; first != last; ++first) emplace_back(*first);
  }
  List(const List& other) : List(other.begin(), other.end()) {}
  List(List&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  List& operator=(const List& other) {
    if (this != &other) *this = List(other);
    return *this;
  }
  List& operator=(List&& other) noexcept {
    if (this != &other) {
      List gone(std::move(*this));
      block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
  }
  ~List() {
    clear();
    std::free(block_);
  }

  std::size_t size() const { return block_ ? block_->size : 0; }
  std::size_t capacity() const { return block_ ? block_->capacity : 0; }
  bool empty() const { return size() == 0; }

  T* data() { return block_ ? items() : nullptr; }
  const T* data() const { return block_ ? items() : nullptr; }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }

  T& operator[](std::size_t i) { return items()[i]; }
  const T& operator[](std::size_t i) const { return items()[i]; }
  T& at(std::size_t i) { return i < size() ? items()[i] : throw std::out_of_range("List::at"); }
  const T& at(std::size_t i) const {
    return i < size() ? items()[i] : throw std::out_of_range("List::at");
  }
  T& front() { return items()[0]; }
  const T& front() const { return items()[0]; }
  T& back() { return items()[size() - 1]; }
  const T& back() const { return items()[size() - 1]; }

  template <class... Args>
  T& emplace_back(Args&&... args) {
    if (size() == capacity()) grow_to(std::max<std::size_t>(1, capacity() * 2));
    T* slot = items() + block_->size;
    ::new (static_cast<void*>(slot)) T(std::forward<Args>(args)...);
    ++block_->size;
    return *slot;
  }
  void push_back(const T& item) { emplace_back(item); }
  void push_back(T&& item) { emplace_back(std::move(item)); }

  // Removes the item at `at`; the later ones move up one place.
  T* erase(const T* at) {
    T* first = begin() + (at - begin());
    std::move(first + 1, end(), first);
    back().~T();
    --block_->size;
    return first;
  }
  // Cuts the list to its first `n` items (never lengthens it).
  void truncate(std::size_t n) {
    while (size() > n) {
      back().~T();
      --block_->size;
    }
  }
  void clear() { truncate(0); }
  void reserve(std::size_t n) {
    if (n > capacity()) grow_to(n);
  }
  // The capacity cut to the size; an empty list gives its block back.
  void shrink_to_fit() {
    if (empty()) {
      std::free(std::exchange(block_, nullptr));
    } else if (capacity() > size()) {
      grow_to(size());
    }
  }

  friend bool operator==(const List& a, const List& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  struct Header {
    std::uint32_t size;
    std::uint32_t capacity;
  };
  // The items start right after the header, which keeps them aligned.
  T* items() {
    static_assert(sizeof(Header) % alignof(T) == 0);
    return reinterpret_cast<T*>(block_ + 1);
  }
  const T* items() const { return reinterpret_cast<const T*>(block_ + 1); }

  // A block of `capacity` items holding the present ones (capacity >= size).
  void grow_to(std::size_t capacity) {
    if (capacity > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
    const std::size_t bytes = sizeof(Header) + capacity * sizeof(T);
    const auto count = static_cast<std::uint32_t>(size());
    Header* moved;
    if constexpr (kRelocatable<T>) {
      moved = static_cast<Header*>(std::realloc(block_, bytes));
      if (!moved) throw std::bad_alloc();
    } else {
      moved = static_cast<Header*>(std::malloc(bytes));
      if (!moved) throw std::bad_alloc();
      T* to = reinterpret_cast<T*>(moved + 1);
      for (std::uint32_t i = 0; i < count; ++i) {
        ::new (static_cast<void*>(to + i)) T(std::move(items()[i]));
        items()[i].~T();
      }
      std::free(block_);
    }
    moved->size = count;
    moved->capacity = static_cast<std::uint32_t>(capacity);
    block_ = moved;
  }

  Header* block_ = nullptr;
};

}  // namespace tavlen::json
