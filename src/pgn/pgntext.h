#pragma once
// TPGNText: the whole text of a PGN file as the parser keeps it, in one block
// of memory: a string, or a buffer of a known size that the file reader fills
// in parts on several threads at once (a string would first have to be filled
// with zeros, on one thread).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TPGNText {
 public:
  TPGNText() = default;
  TPGNText(std::string text) : string_(std::move(text)) {}  // NOLINT: a string is a text

  // size bytes, not set yet.
  static TPGNText Unfilled(std::size_t size) {
    TPGNText text;
    text.block_.reset(new char[size]);
    text.blockSize_ = size;
    return text;
  }

  // Drops the bytes from size on (of an unfilled text).
  void Shorten(std::size_t size) {
    if (block_ && size < blockSize_) blockSize_ = size;
  }

  const char* Data() const { return block_ ? block_.get() : string_.data(); }
  char* Data() { return block_ ? block_.get() : string_.data(); }
  std::size_t Size() const { return block_ ? blockSize_ : string_.size(); }
  std::string_view View() const { return {Data(), Size()}; }

  // Whether the text is valid UTF-8, when whoever made it has checked.
  const std::optional<bool>& Utf8() const { return utf8_; }
  void SetUtf8(bool utf8) { utf8_ = utf8; }

 private:
  std::string string_;
  std::unique_ptr<char[]> block_;
  std::size_t blockSize_ = 0;
  std::optional<bool> utf8_;
};
