#pragma once

// Information elements: the ID-length-payload records that follow the fixed
// fields of management frame bodies.
//
// Everything here is pure and may be called from any number of threads. No
// element is copied: every payload is a view into the caller's bytes and is
// valid as long as they are.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

#include "common/bytes.h"

namespace marram::decode {

inline constexpr std::uint8_t kElementSSID = 0;
inline constexpr std::uint8_t kElementDSParameterSet = 3;
inline constexpr std::uint8_t kElementChannelSwitch = 37;  // Channel Switch Announcement
inline constexpr std::uint8_t kElementRSN = 48;
inline constexpr std::uint8_t kElementExtendedChannelSwitch = 60;  // Extended Channel Switch Announcement
inline constexpr std::uint8_t kElementVendorSpecific = 221;

// One element. `Data` is its payload (0-255 bytes) inside the walked bytes.
struct IE {
  std::uint8_t ID = 0;
  ByteView Data;
};

// The elements of a run of bytes, walked front to back as they are iterated:
// every complete element in order, repeated IDs included, up to the first
// element whose declared length runs past the end of the bytes. That element
// and everything after it (a lone trailing byte too) are left out. The list
// is a view: building and walking it never copies or allocates.
class IEList {
 public:
  class Iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;  // elements are produced, not stored
    using value_type = IE;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;

    IE operator*() const { return IE{.ID = rest_[0], .Data = rest_.subspan(kHeaderSize, rest_[1])}; }

    Iterator& operator++() {
      rest_ = rest_.subspan(kHeaderSize + rest_[1]);
      settle();
      return *this;
    }

    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }

    friend bool operator==(const Iterator& a, const Iterator& b) { return a.rest_.data() == b.rest_.data(); }

   private:
    friend class IEList;
    static constexpr std::size_t kHeaderSize = 2;  // ID and length bytes

    explicit Iterator(ByteView rest) : rest_(rest) { settle(); }

    // Moves to the end of the bytes unless a complete element starts here.
    void settle() {
      if (rest_.size() < kHeaderSize || rest_.size() < kHeaderSize + rest_[1]) {
        rest_ = rest_.last(0);
      }
    }

    ByteView rest_;  // from the current element to the end of the bytes
  };

  IEList() = default;
  explicit IEList(ByteView bytes) : bytes_(bytes) {}

  Iterator begin() const { return Iterator(bytes_); }
  Iterator end() const { return Iterator(bytes_.last(0)); }
  bool empty() const { return begin() == end(); }

 private:
  ByteView bytes_;
};

static_assert(std::forward_iterator<IEList::Iterator>);

// The elements of `bytes` (a frame body from the first element on).
IEList ParseIEs(ByteView bytes);

// The first element with `id`, or nothing.
std::optional<IE> Find(const IEList& elements, std::uint8_t id);

// Whether the list holds the WPA (version 1) element: a vendor-specific
// element whose payload starts with the OUI 00-50-F2 and OUI type 1.
bool hasWPA1VendorIE(const IEList& elements);

}  // namespace marram::decode
