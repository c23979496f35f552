#pragma once
// TShortText: an owned, optional text in 16 bytes. Up to 15 characters live
// inside the object (move tokens and update codes nearly always fit), longer
// texts (up to 4 GiB) on the heap. "No text" and the empty text differ.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

class TShortText {
 public:
  TShortText() { raw_[kTag] = kNull; }
  ~TShortText() { Release(); }
  TShortText(const TShortText&) = delete;
  TShortText& operator=(const TShortText&) = delete;

  bool IsNull() const { return raw_[kTag] == kNull; }

  void Reset() {
    Release();
    raw_[kTag] = kNull;
  }

  void Assign(std::string_view text) {
    Release();
    if (text.size() <= kInlineCapacity) {
      std::memcpy(raw_, text.data(), text.size());
      raw_[text.size()] = 0;
      raw_[kTag] = static_cast<unsigned char>(kInlineCapacity - text.size());  // 0 doubles as NUL
      return;
    }
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), UINT32_MAX));
    char* heap = new char[size];
    std::memcpy(heap, text.data(), size);
    std::memcpy(raw_, &heap, sizeof heap);
    std::memcpy(raw_ + sizeof heap, &size, sizeof size);
    raw_[kTag] = kHeap;
  }

  // The text; empty for no text.
  std::string_view View() const {
    if (raw_[kTag] == kNull) return {};
    if (raw_[kTag] != kHeap) {
      return {reinterpret_cast<const char*>(raw_), kInlineCapacity - std::size_t{raw_[kTag]}};
    }
    return {HeapPointer(), HeapSize()};
  }

 private:
  static constexpr std::size_t kInlineCapacity = 15;
  static constexpr std::size_t kTag = 15;
  static constexpr unsigned char kNull = 0x40;
  static constexpr unsigned char kHeap = 0x80;

  char* HeapPointer() const {
    char* heap;
    std::memcpy(&heap, raw_, sizeof heap);
    return heap;
  }
  std::size_t HeapSize() const {
    std::uint32_t size;
    std::memcpy(&size, raw_ + sizeof(char*), sizeof size);
    return size;
  }
  void Release() {
    if (raw_[kTag] == kHeap) delete[] HeapPointer();
  }

  alignas(8) unsigned char raw_[16];
};
