// The game's object lists: plain ordered lists of shared references with
// append, insert at front, remove, clear, count, reverse and in-order
// iteration that survives removal of the element being visited (a ball that
// falls out, a brick that breaks, a capsule that is caught all remove
// themselves from the list that is walking them).
//
// A removed node keeps its forward link, so an iterator standing on it still
// finds the rest of the list. Elements appended during a walk are visited by
// that walk, as in a linked list: when the removed node was the tail (it has
// no forward link to keep), the list remembers it while an iterator holds it
// and links it to the next element appended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

template <class T>
class TList {
  struct Node {
    std::shared_ptr<T> value;
    std::shared_ptr<Node> next;
    Node* prev = nullptr;
    bool removed = false;
  };

 public:
  using Ptr = std::shared_ptr<T>;

  class iterator {
   public:
    iterator() = default;
    explicit iterator(std::shared_ptr<Node> n) : n_(std::move(n)) { skip(); }
    const Ptr& operator*() const { return n_->value; }
    const Ptr* operator->() const { return &n_->value; }
    iterator& operator++() {
      n_ = n_->next;
      skip();
      return *this;
    }
    bool operator==(const iterator& o) const { return n_ == o.n_; }
    bool operator!=(const iterator& o) const { return n_ != o.n_; }

   private:
    void skip() {
      while (n_ && n_->removed) n_ = n_->next;
    }
    std::shared_ptr<Node> n_;
  };

  TList() = default;
  TList(const TList&) = delete;
  TList& operator=(const TList&) = delete;
  ~TList() { clear(); }

  iterator begin() const { return iterator(head_); }
  iterator end() const { return iterator(); }

  void append(Ptr v) {
    auto n = std::make_shared<Node>();
    n->value = std::move(v);
    n->prev = tail_;
    if (tail_) tail_->next = n; else head_ = n;
    tail_ = n.get();
    // Removed tails that a walk still stands on lead on to the new element.
    for (const std::weak_ptr<Node>& w : strandedTails_)
      if (std::shared_ptr<Node> t = w.lock()) t->next = n;
    strandedTails_.clear();
    ++size_;
    ++version_;
  }

  void insertFront(Ptr v) {
    auto n = std::make_shared<Node>();
    n->value = std::move(v);
    n->next = head_;
    if (head_) head_->prev = n.get(); else tail_ = n.get();
    head_ = n;
    ++size_;
    ++version_;
  }

  // Removes the first occurrence; returns whether it was found.
  bool remove(const T* v) {
    for (Node* n = head_.get(); n; n = n->next.get()) {
      if (n->value.get() == v) {
        unlink(n);
        return true;
      }
    }
    return false;
  }
  bool remove(const Ptr& v) { return remove(v.get()); }

  bool contains(const T* v) const {
    for (Node* n = head_.get(); n; n = n->next.get())
      if (n->value.get() == v) return true;
    return false;
  }

  void clear() { dismantle(true); }

  // A walk standing in the list while it is reversed ends there.
  void reverse() {
    std::vector<Ptr> all = toVector();
    dismantle(false);
    for (auto it = all.rbegin(); it != all.rend(); ++it) append(*it);
  }

  size_t count() const { return size_; }
  bool isEmpty() const { return size_ == 0; }
  Ptr first() const { return head_ ? head_->value : Ptr(); }
  Ptr last() const { return tail_ ? tail_->value : Ptr(); }

  std::vector<Ptr> toVector() const {
    std::vector<Ptr> v;
    v.reserve(size_);
    for (Node* n = head_.get(); n; n = n->next.get()) v.push_back(n->value);
    return v;
  }

  // Grows with every change of membership or order (for caches built over
  // the list, such as the ball's brick index).
  uint64_t version() const { return version_; }

 private:
  void unlink(Node* n) {
    n->removed = true;
    std::shared_ptr<Node> self = n->prev ? n->prev->next : head_;
    if (n->prev) n->prev->next = n->next; else head_ = n->next;
    if (n->next) n->next->prev = n->prev; else tail_ = n->prev;
    // n->next is kept so that an iterator standing on n can go on. A tail has
    // none: if a walk holds it, the next append gives it one.
    if (!n->next && self.use_count() > 1) strandedTails_.push_back(self);
    --size_;
    ++version_;
  }

  // Marks every node removed and drops the list's links. Nodes still held by
  // an iterator keep their value and forward links (unlinked iteratively: a
  // long chain of shared links would otherwise be released recursively).
  void dismantle(bool keepWalksGoing) {
    std::shared_ptr<Node> n = std::move(head_);
    while (n) {
      n->removed = true;
      std::shared_ptr<Node> next = n->next;
      if (!next && keepWalksGoing && n.use_count() > 1) strandedTails_.push_back(n);
      if (n.use_count() == 1) n->next.reset();
      n = std::move(next);
    }
    if (!keepWalksGoing) strandedTails_.clear();
    tail_ = nullptr;
    size_ = 0;
    ++version_;
  }

  std::shared_ptr<Node> head_;
  Node* tail_ = nullptr;
  size_t size_ = 0;
  uint64_t version_ = 0;
  std::vector<std::weak_ptr<Node>> strandedTails_;
};
