/*
 * Tests TLList: order of additions, walking with GetFirst, GetNext, GetPrev and GetLast, and the
 * cursor that GetNext keeps. Also lookup by element, and whether Clear and destruction delete
 * elements, as set by the ownership flag given to the constructor. Tracked elements log their id,
 * and optionally the list's count, when destroyed, so each test can see which elements died and in
 * what order.
 */
#include "pgn/llist.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// An element that records its own deletion and the list's count at that moment.
struct Tracked {
  // deleted must not be null, since the destructor always writes to it. Counts are recorded only
  // when both list and countsAtDeletion are given.
  Tracked(int id, std::vector<int>* deleted, const TLList<Tracked>* list = nullptr,
          std::vector<int>* countsAtDeletion = nullptr)
      : Id(id), Deleted(deleted), List(list), Counts(countsAtDeletion) {}
  ~Tracked() {
    Deleted->push_back(Id);
    // Reading the count from inside the destructor shows how far Clear has got when each element
    // dies.
    if (List != nullptr && Counts != nullptr) Counts->push_back(List->Count());
  }
  int Id;
  std::vector<int>* Deleted;
  const TLList<Tracked>* List;
  std::vector<int>* Counts;
};

// Visit steps with GetNext from GetFirst, so it also exercises the cursor.
std::vector<int> Visit(TLList<Tracked>& list) {
  std::vector<int> ids;
  for (Tracked* t = list.GetFirst(); t != nullptr; t = list.GetNext(t)) ids.push_back(t->Id);
  return ids;
}

TEST(LList, EmptyListReturnsNullAndClearsQuietly) {
  std::vector<int> deleted;
  {
    TLList<Tracked> list(true);
    EXPECT_EQ(list.GetFirst(), nullptr);
    EXPECT_EQ(list.GetLast(), nullptr);
    // GetNext on null gives null rather than the first element.
    EXPECT_EQ(list.GetNext(nullptr), nullptr);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
  }
  EXPECT_TRUE(deleted.empty());
}

TEST(LList, AddKeepsOrderAndLeavesCursorAlone) {
  std::vector<int> deleted;
  TLList<Tracked> list(true);
  list.Add(new Tracked(1, &deleted));
  // Adding leaves the cursor unset until a walk starts.
  EXPECT_EQ(list.Cursor(), nullptr);
  list.Add(new Tracked(2, &deleted));
  list.Add(new Tracked(3, &deleted));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(Visit(list), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.GetLast()->Id, 3);
}

TEST(LList, GetNextAtTheEndAndForUnknownElements) {
  std::vector<int> deleted;
  TLList<Tracked> list(true);
  auto* a = new Tracked(1, &deleted);
  auto* b = new Tracked(2, &deleted);
  list.Add(a);
  list.Add(b);
  // Never added to the list. It logs into deleted only when the test ends.
  Tracked stranger(9, &deleted);

  EXPECT_EQ(list.GetNext(b), nullptr);
  EXPECT_EQ(list.Cursor(), nullptr);
  EXPECT_EQ(list.GetNext(b), nullptr);  // found again by search, still the end
  EXPECT_EQ(list.GetNext(&stranger), nullptr);
  EXPECT_EQ(list.Cursor(), nullptr);
  // GetNext(b) at the end clears the cursor, and an unknown element leaves it clear. GetNext(a)
  // then finds a by searching from the front and leaves the cursor on b.
  EXPECT_EQ(list.GetNext(a), b);  // search from the front after the cursor was lost
  EXPECT_EQ(list.Cursor()->Data, b);
}

TEST(LList, GetPrevAndFindItem) {
  std::vector<int> deleted;
  TLList<Tracked> list(true);
  auto* a = new Tracked(1, &deleted);
  auto* b = new Tracked(2, &deleted);
  auto* c = new Tracked(3, &deleted);
  list.Add(a);
  list.Add(b);
  list.Add(c);
  Tracked stranger(9, &deleted);
  // Places the cursor on a, which the check below relies on.
  list.GetFirst();
  EXPECT_EQ(list.GetPrev(a), nullptr);
  EXPECT_EQ(list.GetPrev(c), b);
  EXPECT_EQ(list.GetPrev(&stranger), nullptr);
  EXPECT_EQ(list.Cursor()->Data, a);  // GetPrev does not move the cursor
  EXPECT_EQ(list.FindItem(b)->Data, b);
  EXPECT_EQ(list.FindItem(&stranger), nullptr);
}

TEST(LList, IterationSurvivesGetLastBetweenSteps) {
  std::vector<int> deleted;
  TLList<Tracked> list(true);
  for (int i = 1; i <= 4; ++i) list.Add(new Tracked(i, &deleted));
  std::vector<int> ids;
  for (Tracked* t = list.GetFirst(); t != nullptr; t = list.GetNext(t)) {
    ids.push_back(t->Id);
    // Moves the cursor to the last cell between steps; the walk must still visit every element
    // once, in order.
    list.GetLast();
  }
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
}

TEST(LList, OwnershipDecidesWhetherElementsDie) {
  for (bool owns : {true, false}) {
    SCOPED_TRACE(owns ? "owning" : "not owning");
    std::vector<int> deleted;
    std::vector<std::unique_ptr<Tracked>> keep;
    {
      TLList<Tracked> list(owns);
      for (int i = 1; i <= 3; ++i) {
        auto* t = new Tracked(i, &deleted);
        list.Add(t);
        // When the list does not own them, keep deletes the elements after the check below, so
        // deleted stays empty while it is checked.
        if (!owns) keep.emplace_back(t);
      }
      list.Clear();
      EXPECT_EQ(list.Count(), 0);
      EXPECT_EQ(list.GetFirst(), nullptr);
      for (int i = 4; i <= 5; ++i) {  // reusable after Clear
        auto* t = new Tracked(i, &deleted);
        list.Add(t);
        if (!owns) keep.emplace_back(t);
      }
      EXPECT_EQ(Visit(list), (std::vector<int>{4, 5}));
    }
    if (owns) {
      EXPECT_EQ(deleted, (std::vector<int>{1, 2, 3, 4, 5}));
    } else {
      EXPECT_TRUE(deleted.empty());
    }
  }
}

// With three elements, element 1 dies once only cells 2 and 3 remain (count 2), element 2 at count
// 1, and element 3 after the list is empty.
TEST(LList, ClearDeletesEachCellOnlyWhenTheNextIsDetached) {
  std::vector<int> deleted;
  std::vector<int> counts;
  TLList<Tracked> list(true);
  for (int i = 1; i <= 3; ++i) list.Add(new Tracked(i, &deleted, &list, &counts));
  // Leaves the cursor on the last cell, to show Clear resets it to null.
  list.GetLast();
  list.Clear();
  EXPECT_EQ(deleted, (std::vector<int>{1, 2, 3}));
  // Element i dies when cell i + 1 leaves the front (count 3 - i); the last at the end.
  EXPECT_EQ(counts, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(list.Cursor(), nullptr);
}

}  // namespace
