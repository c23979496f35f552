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

#include <cstdint>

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
  }
  TLList(const TLList&) = delete;
  TLList& operator=(const TLList&) = delete;

  bool OwnsItems() const { return ownsItems_; }
  std::int32_t Count() const { return count_; }
  // The cell reached by the last GetFirst, GetLast or GetNext; null when none.
  const Item* Cursor() const { return cursor_; }

  // Appends the element; the cursor does not move.
  void Add(T* element) {
    Item* cell = new Item(element);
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
  }

 private:
  void DeleteCell(Item* cell) const {
    if (cell == nullptr) return;
    if (!ownsItems_) cell->Data = nullptr;
    delete cell;
  }

  const bool ownsItems_;
  std::int32_t count_ = 0;
  Item* head_ = nullptr;
  Item* tail_ = nullptr;
  Item* cursor_ = nullptr;
  Item* detached_ = nullptr;
};
