#pragma once
// TLList<T>: the singly linked list that holds the system's own objects (games,
// tourneys, rounds, tree nodes, comments). It has three traits callers rely on:
//  - ownership fixed at construction: an owning list deletes each element
//    together with its cell;
//  - an internal cursor, so that the usual forward iteration
//    (GetFirst, then GetNext of the element just visited) costs one step each;
//  - Clear removes cells from the front and deletes each one only when the next
//    is taken off (the last one at the end), so an element is never deleted
//    while the list still links it.
// Elements are compared by pointer identity. Not synchronised: iteration moves
// the cursor, so it is a mutating operation.
//
// Cells leave a list only all together, so the list keeps them itself: the
// first inside the list object, the others in blocks of 2, 4, ... cells (at
// most 1024). A one-element list costs no allocation, a tree of a million plies
// a few thousand.

#include <algorithm>
#include <cstdint>
#include <new>

template <typename T>
struct TLListItem {
  explicit TLListItem(T* data) : Data(data) {}
  ~TLListItem() { delete Data; }  // the list clears Data first when it does not own it
  TLListItem(const TLListItem&) = delete;
  TLListItem& operator=(const TLListItem&) = delete;

  T* Data = nullptr;
  TLListItem* Next = nullptr;
};

template <typename T>
class TLList {
 public:
  using Item = TLListItem<T>;

  explicit TLList(bool ownsItems) : ownsItems_(ownsItems) {}
  ~TLList() {
    for (Item* cell = head_; cell != nullptr;) {
      Item* next = cell->Next;
      DeleteCell(cell);
      cell = next;
    }
    DeleteCell(detached_);
    FreeBlocks();
  }
  TLList(const TLList&) = delete;
  TLList& operator=(const TLList&) = delete;

  bool OwnsItems() const { return ownsItems_; }
  std::int32_t Count() const { return count_; }
  // The cell reached by the last GetFirst, GetLast or GetNext; null when none.
  const Item* Cursor() const { return cursor_; }

  // Appends the element; the cursor does not move.
  void Add(T* element) {
    Item* cell = NewCell(element);
    if (tail_ == nullptr) {
      head_ = cell;
    } else {
      tail_->Next = cell;
    }
    tail_ = cell;
    ++count_;
  }

  T* GetFirst() {
    if (head_ == nullptr) return nullptr;
    cursor_ = head_;
    return cursor_->Data;
  }

  T* GetLast() {
    cursor_ = tail_;
    return tail_ == nullptr ? nullptr : tail_->Data;
  }

  // The element after the given one; null after the last element, for a null
  // element or one that is not in the list. Constant-time when the cursor is on
  // the given element, a search from the front otherwise.
  T* GetNext(const T* element) {
    if (element == nullptr) return nullptr;
    if (cursor_ == nullptr || cursor_->Data != element) {
      cursor_ = FindItem(element);
      if (cursor_ == nullptr) return nullptr;
    }
    cursor_ = cursor_->Next;
    return cursor_ == nullptr ? nullptr : cursor_->Data;
  }

  // The element before the given one; null for the first or an unknown element.
  T* GetPrev(const T* element) const {
    for (Item* cell = head_; cell != nullptr && cell->Next != nullptr; cell = cell->Next) {
      if (cell->Next->Data == element) return cell->Data;
    }
    return nullptr;
  }

  // The first cell holding the element, or null.
  Item* FindItem(const T* element) const {
    for (Item* cell = head_; cell != nullptr; cell = cell->Next) {
      if (cell->Data == element) return cell;
    }
    return nullptr;
  }

  // Removes every cell from the front; an owning list deletes every element.
  void Clear() {
    while (head_ != nullptr) {
      DeleteCell(detached_);
      detached_ = head_;
      --count_;
      if (cursor_ != nullptr && cursor_->Data == detached_->Data) cursor_ = nullptr;
      if (count_ == 0) {
        head_ = nullptr;
        tail_ = nullptr;
      } else {
        head_ = detached_->Next;
      }
    }
    DeleteCell(detached_);
    detached_ = nullptr;
    FreeBlocks();
  }

 private:
  struct Block {
    Block* Next;
    std::uint32_t Capacity;
    std::uint32_t Used;
  };
  static constexpr std::uint32_t kMaxBlockCells = 1024;
  static_assert(sizeof(Block) % alignof(Item) == 0, "cells follow the block header");

  Item* NewCell(T* element) {
    if (!firstCellUsed_) {
      firstCellUsed_ = true;
      return new (firstCell_) Item(element);
    }
    if (block_ == nullptr || block_->Used == block_->Capacity) {
      const std::uint32_t capacity =
          block_ == nullptr ? 2 : std::min(block_->Capacity * 2, kMaxBlockCells);
      void* memory = ::operator new(sizeof(Block) + capacity * sizeof(Item));
      block_ = new (memory) Block{block_, capacity, 0};
    }
    void* place = reinterpret_cast<unsigned char*>(block_ + 1) + block_->Used++ * sizeof(Item);
    return new (place) Item(element);
  }

  // Runs the cell's destructor (which deletes an owned element); its memory
  // stays in its block until every cell is gone.
  void DeleteCell(Item* cell) const {
    if (cell == nullptr) return;
    if (!ownsItems_) cell->Data = nullptr;
    cell->~Item();
  }

  void FreeBlocks() {
    firstCellUsed_ = false;
    while (block_ != nullptr) {
      Block* next = block_->Next;
      ::operator delete(block_);
      block_ = next;
    }
  }

  const bool ownsItems_;
  std::int32_t count_ = 0;
  Item* head_ = nullptr;
  Item* tail_ = nullptr;
  Item* cursor_ = nullptr;
  Item* detached_ = nullptr;
  Block* block_ = nullptr;  // the newest block; each links the one before
  bool firstCellUsed_ = false;
  alignas(Item) unsigned char firstCell_[sizeof(Item)];
};
