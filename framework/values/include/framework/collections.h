/*
 * ListOf is a doubly linked list of heap nodes with head and tail pointers and a count. Every
 * insert goes through link and every removal through take, which also fix up head and tail at the
 * ends. ArrayOf wraps a std::vector with int indices checked by at(). The exported classes at the
 * end only fix the element type and add a run-time class record.
 */
#pragma once
// The framework's lists and pointer array. A list position is the address of
// its node: it stays valid while other nodes are added or removed and is
// null past either end. Reaching past the end, or using a position of a
// removed node, is a caller's error (asserted, never checked at run time).
#include <cassert>
#include <cstddef>
#include <vector>

#include "framework/cstring.h"
#include "framework/object.h"
#include "framework/values_export.h"

// Left incomplete on purpose: a POSITION is only ever a Node pointer cast to this type and never
// dereferenced as itself.
struct __POSITION;
using POSITION = __POSITION*;

namespace wf::fw {

template <class T>
class ListOf : public CObject {
 public:
  // The block size is ignored because each node is allocated on its own.
  explicit ListOf(int /*blockSize*/ = 10) {}
  // Frees every node, so positions from this list become invalid when it is destroyed.
  ~ListOf() override { RemoveAll(); }

  int GetCount() const { return count_; }
  BOOL IsEmpty() const { return count_ == 0; }

  T& GetHead() {
    assert(head_);
    return head_->value;
  }
  const T& GetHead() const {
    assert(head_);
    return head_->value;
  }
  T& GetTail() {
    assert(tail_);
    return tail_->value;
  }
  const T& GetTail() const {
    assert(tail_);
    return tail_->value;
  }

  // take moves the value out before deleting the node, so the caller receives it by value.
  T RemoveHead() {
    assert(head_);
    return take(head_);
  }
  T RemoveTail() {
    assert(tail_);
    return take(tail_);
  }

  // On an empty list the head position is null, InsertBefore falls back to head_ (also null), and
  // link makes the new node both head and tail.
  POSITION AddHead(const T& value) { return InsertBefore(GetHeadPosition(), value); }
  POSITION AddTail(const T& value) { return InsertAfter(GetTailPosition(), value); }
  // Walking `other` from its tail and adding each element at this list's head keeps `other`'s
  // order in front of this list's elements.
  void AddHead(const ListOf* other) {
    for (POSITION p = other->GetTailPosition(); p;) AddHead(other->GetPrev(p));
  }
  void AddTail(const ListOf* other) {
    for (POSITION p = other->GetHeadPosition(); p;) AddTail(other->GetNext(p));
  }
  void RemoveAll() {
    while (head_) take(head_);
  }

  POSITION GetHeadPosition() const { return pos(head_); }
  POSITION GetTailPosition() const { return pos(tail_); }
  // The element at `p`; `p` moves on to the next (previous) node.
  T& GetNext(POSITION& p) {
    Node* n = node(p);
    p = pos(n->next);
    return n->value;
  }
  const T& GetNext(POSITION& p) const {
    Node* n = node(p);
    p = pos(n->next);
    return n->value;
  }
  T& GetPrev(POSITION& p) {
    Node* n = node(p);
    p = pos(n->prev);
    return n->value;
  }
  const T& GetPrev(POSITION& p) const {
    Node* n = node(p);
    p = pos(n->prev);
    return n->value;
  }

  T& GetAt(POSITION p) { return node(p)->value; }
  const T& GetAt(POSITION p) const { return node(p)->value; }
  void SetAt(POSITION p, const T& value) { node(p)->value = value; }
  void RemoveAt(POSITION p) { take(node(p)); }

  // A null position inserts at the head (before) or the tail (after).
  POSITION InsertBefore(POSITION p, const T& value) {
    // With a null position, the new node goes in front of the current head.
    Node* at = p ? node(p) : head_;
    // The new node sits between `at`'s predecessor and `at`. link then repoints both neighbours,
    // or head_ when there is no predecessor.
    Node* n = new Node{value, at ? at->prev : nullptr, at};
    link(n);
    return pos(n);
  }
  POSITION InsertAfter(POSITION p, const T& value) {
    Node* at = p ? node(p) : tail_;
    Node* n = new Node{value, at, at ? at->next : nullptr};
    link(n);
    return pos(n);
  }

  // First node equal to `value` after `startAfter` (from the head when null).
  POSITION Find(const T& value, POSITION startAfter = nullptr) const {
    // The search starts at the node after `startAfter`, so passing the last match finds the next
    // one.
    for (Node* n = startAfter ? node(startAfter)->next : head_; n; n = n->next)
      if (n->value == value) return pos(n);
    return nullptr;
  }
  // Walks from the head, so the cost grows with `index`. On a 3-element list, index 2 gives the
  // tail and index 3 gives null.
  POSITION FindIndex(int index) const {
    if (index < 0 || index >= count_) return nullptr;
    Node* n = head_;
    while (index-- > 0) n = n->next;
    return pos(n);
  }

 private:
  struct Node {
    T value;
    Node* prev;
    Node* next;
  };
  static Node* node(POSITION p) {
    assert(p);
    return reinterpret_cast<Node*>(p);
  }
  static POSITION pos(Node* n) { return reinterpret_cast<POSITION>(n); }

  // Where a neighbour is missing, the node becomes the head or tail instead.
  void link(Node* n) {
    (n->prev ? n->prev->next : head_) = n;
    (n->next ? n->next->prev : tail_) = n;
    ++count_;
  }
  // Unlinks the node by pointing its neighbours (or head_/tail_) past it, then destroys it.
  // Positions of other nodes stay valid.
  T take(Node* n) {
    (n->prev ? n->prev->next : head_) = n->next;
    (n->next ? n->next->prev : tail_) = n->prev;
    --count_;
    T value = std::move(n->value);
    delete n;
    return value;
  }

  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  int count_ = 0;
};

template <class T>
class ArrayOf : public CObject {
 public:
  int GetSize() const { return static_cast<int>(items_.size()); }
  int GetUpperBound() const { return GetSize() - 1; }
  // The grow step is ignored. New elements are value-initialised, which is null for the pointer
  // arrays.
  void SetSize(int size, int /*growBy*/ = -1) { items_.resize(static_cast<std::size_t>(size)); }
  void FreeExtra() { items_.shrink_to_fit(); }
  void RemoveAll() { items_.clear(); }

  // at() throws std::out_of_range for a bad index. A negative int converts to a huge size_t, so it
  // throws as well.
  T GetAt(int i) const { return items_.at(index(i)); }
  void SetAt(int i, T value) { items_.at(index(i)) = value; }
  T& ElementAt(int i) { return items_.at(index(i)); }
  T& operator[](int i) { return ElementAt(i); }
  T operator[](int i) const { return GetAt(i); }

  // Grows the array with empty elements when `i` lies past its end.
  void SetAtGrow(int i, T value) {
    if (i >= GetSize()) SetSize(i + 1);
    SetAt(i, value);
  }
  int Add(T value) {
    items_.push_back(value);
    return GetUpperBound();
  }
  // Inserting past the end first pads the array to length `i`, so the new elements land exactly at
  // `i`.
  void InsertAt(int i, T value, int count = 1) {
    if (i >= GetSize()) SetSize(i);
    items_.insert(items_.begin() + i, static_cast<std::size_t>(count), value);
  }
  void RemoveAt(int i, int count = 1) {
    assert(i >= 0 && count >= 0 && i + count <= GetSize());
    items_.erase(items_.begin() + i, items_.begin() + i + count);
  }

 private:
  static std::size_t index(int i) { return static_cast<std::size_t>(i); }
  std::vector<T> items_;
};

}  // namespace wf::fw

// The exported list and array types only fix the element type and add a run-time class record
// through DECLARE_DYNAMIC.
class WF_VALUES_EXPORT CObList : public wf::fw::ListOf<CObject*> {
  DECLARE_DYNAMIC(CObList)
 public:
  using ListOf::ListOf;
};

class WF_VALUES_EXPORT CPtrList : public wf::fw::ListOf<void*> {
  DECLARE_DYNAMIC(CPtrList)
 public:
  using ListOf::ListOf;
};

class WF_VALUES_EXPORT CStringList : public wf::fw::ListOf<CString> {
  DECLARE_DYNAMIC(CStringList)
 public:
  using ListOf::ListOf;
  // Wraps the C string in a CString so the match uses CString's byte-wise equality rather than
  // pointer comparison.
  POSITION Find(LPCSTR value, POSITION startAfter = nullptr) const {
    return ListOf::Find(CString(value), startAfter);
  }
};

class WF_VALUES_EXPORT CPtrArray : public wf::fw::ArrayOf<void*> {
  DECLARE_DYNAMIC(CPtrArray)
};
