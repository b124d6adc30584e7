#include "level/level_history.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/game.h"
#include "game/brick.h"
#include "game/powerup.h"
#include "level/editor_state.h"

namespace {

// ---------------------------------------------------------------- records

// A brick as the level holds it, but for its id (kept as a column of its
// own, see IdRun) and the things its shape decides (size, image).
struct BrickRec {
  float x, y, alpha;
  int32_t shapeId, red, green, blue, hits, powerUpKind, selected, editorMark, scoreValue;
  uint32_t capsule;   // key of the capsule it holds, 0 for none
};
struct CapsuleRec {
  float x, y, fallSpeed;
  int32_t kindId, falling, highlighted;
};
// Compared byte for byte (no padding): a position that is not a number, or
// -0, is restored as it was.
static_assert(sizeof(BrickRec) == 13 * 4 && sizeof(CapsuleRec) == 6 * 4);
template <class R>
bool same(const R& a, const R& b) {
  return std::memcmp(&a, &b, sizeof(R)) == 0;
}

struct BrickItem {
  uint32_t key;
  BrickRec rec;
};
struct CapsuleItem {
  uint32_t key;
  CapsuleRec rec;
};

// A column of ids as runs of evenly spaced values: 1..N after a renumbering
// is one run, and stays one after a brick is deleted and the rest renumbered.
struct IdRun {
  int32_t first, step;
  uint32_t count;
};

std::vector<IdRun> encodeIds(const std::vector<int32_t>& v) {
  std::vector<IdRun> runs;
  size_t i = 0;
  while (i < v.size()) {
    IdRun r{v[i], 0, 1};
    if (i + 1 < v.size()) {
      const int64_t d = int64_t{v[i + 1]} - v[i];
      if (d >= INT32_MIN && d <= INT32_MAX) {
        r.step = static_cast<int32_t>(d);
        while (i + r.count < v.size() && int64_t{v[i + r.count]} - v[i + r.count - 1] == d) ++r.count;
      }
    }
    runs.push_back(r);
    i += r.count;
  }
  runs.shrink_to_fit();
  return runs;
}

void decodeIds(const std::vector<IdRun>& runs, std::vector<int32_t>& v) {
  v.clear();
  for (const IdRun& r : runs)
    for (uint32_t k = 0; k < r.count; ++k) v.push_back(static_cast<int32_t>(int64_t{r.first} + int64_t{r.step} * k));
}

// ---------------------------------------------------------------- one list

// The difference between two versions of one list. Built from (was, now),
// its first apply turns `now` into `was`; each apply swaps what it puts in
// with what it takes out, so the next apply goes the other way.
template <class Item>
class SeqPatch {
  using Rec = decltype(Item::rec);

 public:
  bool empty() const { return recs_.empty() && splices_.empty() && revLen_ == 0 && !hasIds_; }

  size_t bytes() const {
    return recs_.capacity() * sizeof(RecSwap) + splices_.capacity() * sizeof(Splice) +
           items_.capacity() * sizeof(Item) + ids_.capacity() * sizeof(IdRun);
  }

  void build(const std::vector<Item>& was, const std::vector<Item>& now, const std::vector<int32_t>* wasIds,
             const std::vector<int32_t>* nowIds) {
    const size_t nW = was.size(), nN = now.size();
    size_t p = 0;
    while (p < nW && p < nN && was[p].key == now[p].key) ++p;
    size_t s = 0;
    while (s < nW - p && s < nN - p && was[nW - 1 - s].key == now[nN - 1 - s].key) ++s;
    for (size_t i = 0; i < p; ++i) keep(was[i], now[i], i);
    for (size_t k = 0; k < s; ++k) keep(was[nW - 1 - k], now[nN - 1 - k], nN - 1 - k);

    const size_t wB = p, wE = nW - s, nB = p, nE = nN - s;
    const size_t mW = wE - wB, mN = nE - nB;
    if (mW == mN && mW >= 2 && reversed(was, wB, now, nB, mW)) {
      revPos_ = static_cast<uint32_t>(nB);
      revLen_ = static_cast<uint32_t>(mN);
      for (size_t i = 0; i < mN; ++i) keep(was[wE - 1 - i], now[nB + i], nB + i);
    } else if (mW == 0 || mN == 0 || mW + mN <= 16) {
      if (mW || mN) splice(was, wB, nB, wE, nE);
    } else {
      matchMiddle(was, wB, wE, now, nB, nE);
    }
    if (wasIds && nowIds && *wasIds != *nowIds) {
      hasIds_ = true;
      ids_ = encodeIds(*wasIds);
    }
    recs_.shrink_to_fit();
    splices_.shrink_to_fit();
    items_.shrink_to_fit();
  }

  void apply(std::vector<Item>& seq, std::vector<int32_t>* ids) {
    // Records are swapped at their places in `now`: before the list is
    // reshaped on the way to `was`, after it on the way back.
    if (!backward_) swapRecords(seq);
    if (revLen_) std::reverse(seq.begin() + revPos_, seq.begin() + revPos_ + revLen_);
    swapSplices(seq);
    if (backward_) swapRecords(seq);
    if (hasIds_ && ids) {
      std::vector<IdRun> mine = encodeIds(*ids);
      decodeIds(ids_, *ids);
      ids_ = std::move(mine);
    }
    backward_ = !backward_;
  }

 private:
  struct RecSwap {
    uint32_t pos;   // in `now`
    Rec rec;
  };
  // A stretch replaced: `take` items at `here` in the list the next apply
  // works on give way to the `count` items held (items_, in splice order),
  // which land at `there`.
  struct Splice {
    uint32_t here, there, take, count;
  };

  void keep(const Item& w, const Item& n, size_t pos) {
    if (!same(w.rec, n.rec)) recs_.push_back({static_cast<uint32_t>(pos), w.rec});
  }

  static bool reversed(const std::vector<Item>& was, size_t wB, const std::vector<Item>& now, size_t nB, size_t m) {
    for (size_t i = 0; i < m; ++i)
      if (now[nB + i].key != was[wB + m - 1 - i].key) return false;
    return true;
  }

  void splice(const std::vector<Item>& was, size_t wFrom, size_t nFrom, size_t wTo, size_t nTo) {
    splices_.push_back({static_cast<uint32_t>(nFrom), static_cast<uint32_t>(wFrom), static_cast<uint32_t>(nTo - nFrom),
                        static_cast<uint32_t>(wTo - wFrom)});
    items_.insert(items_.end(), was.begin() + static_cast<std::ptrdiff_t>(wFrom),
                  was.begin() + static_cast<std::ptrdiff_t>(wTo));
  }

  // A long middle stretch: the items found in both versions that keep their
  // order (the longest such run) stay; the gaps between them are spliced.
  // Bricks scattered over the list and selected at once cost one splice each.
  void matchMiddle(const std::vector<Item>& was, size_t wB, size_t wE, const std::vector<Item>& now, size_t nB,
                   size_t nE) {
    std::unordered_map<uint32_t, uint32_t> where;
    where.reserve(wE - wB);
    for (size_t i = wB; i < wE; ++i) where.emplace(was[i].key, static_cast<uint32_t>(i));
    std::vector<uint32_t> inWas, inNow;   // the pairs found in both
    for (size_t j = nB; j < nE; ++j) {
      auto it = where.find(now[j].key);
      if (it == where.end()) continue;
      inWas.push_back(it->second);
      inNow.push_back(static_cast<uint32_t>(j));
    }
    // Longest increasing run of inWas (patience sorting).
    std::vector<uint32_t> tails;            // index into inWas of the smallest tail per length
    std::vector<int32_t> before(inWas.size(), -1);
    for (uint32_t t = 0; t < inWas.size(); ++t) {
      auto at = std::lower_bound(tails.begin(), tails.end(), inWas[t],
                                 [&](uint32_t k, uint32_t v) { return inWas[k] < v; });
      if (at != tails.begin()) before[t] = static_cast<int32_t>(*(at - 1));
      if (at == tails.end()) tails.push_back(t);
      else *at = t;
    }
    std::vector<uint32_t> chain;
    for (int32_t t = tails.empty() ? -1 : static_cast<int32_t>(tails.back()); t >= 0; t = before[t])
      chain.push_back(static_cast<uint32_t>(t));
    std::reverse(chain.begin(), chain.end());

    size_t w = wB, n = nB;
    for (uint32_t t : chain) {
      const size_t wi = inWas[t], ni = inNow[t];
      if (wi > w || ni > n) splice(was, w, n, wi, ni);
      keep(was[wi], now[ni], ni);
      w = wi + 1;
      n = ni + 1;
    }
    if (wE > w || nE > n) splice(was, w, n, wE, nE);
  }

  void swapRecords(std::vector<Item>& seq) {
    for (RecSwap& r : recs_) std::swap(seq[r.pos].rec, r.rec);
  }

  // All stretches at once, in one pass over the list.
  void swapSplices(std::vector<Item>& seq) {
    if (splices_.empty()) return;
    size_t taken = 0, held = 0;
    for (const Splice& s : splices_) {
      taken += s.take;
      held += s.count;
    }
    std::vector<Item> out, out2;
    out.reserve(seq.size() - taken + held);
    out2.reserve(taken);
    size_t src = 0, off = 0;
    for (Splice& s : splices_) {
      out.insert(out.end(), seq.begin() + static_cast<std::ptrdiff_t>(src), seq.begin() + s.here);
      out2.insert(out2.end(), seq.begin() + s.here, seq.begin() + s.here + s.take);
      out.insert(out.end(), items_.begin() + static_cast<std::ptrdiff_t>(off),
                 items_.begin() + static_cast<std::ptrdiff_t>(off + s.count));
      off += s.count;
      src = s.here + s.take;
      std::swap(s.here, s.there);
      std::swap(s.take, s.count);
    }
    out.insert(out.end(), seq.begin() + static_cast<std::ptrdiff_t>(src), seq.end());
    seq.swap(out);
    items_.swap(out2);
  }

  std::vector<RecSwap> recs_;
  std::vector<Splice> splices_;
  std::vector<Item> items_;
  uint32_t revPos_ = 0, revLen_ = 0;
  bool hasIds_ = false;
  std::vector<IdRun> ids_;
  bool backward_ = false;
};

// ---------------------------------------------------------------- the level

struct LevelState {
  std::vector<BrickItem> bricks, selection;
  std::vector<int32_t> brickIds, selectionIds;
  std::vector<CapsuleItem> capsules;
  std::string file;   // the editor's file

  size_t bytes() const {
    return bricks.capacity() * sizeof(BrickItem) + selection.capacity() * sizeof(BrickItem) +
           (brickIds.capacity() + selectionIds.capacity()) * sizeof(int32_t) +
           capsules.capacity() * sizeof(CapsuleItem) + file.capacity();
  }
};

// The editor's file is part of a change (Open and New replace the level and
// name another file, and their undo names the old one again) but not of
// what happens between changes: a Save as names the file the designer's
// work now lives in, and walking back through it would make S write to a
// file the designer left.
struct LevelPatch {
  SeqPatch<BrickItem> bricks, selection;
  SeqPatch<CapsuleItem> capsules;
  // Both names are kept, and each apply goes to the other one: the file may
  // have been named anew since (a Save as, a new game), so swapping with
  // the picture's would carry that name into the step.
  bool fileChanged = false, atWas = false;
  std::string fileWas, fileNow;

  void build(const LevelState& was, const LevelState& now, bool withFile) {
    bricks.build(was.bricks, now.bricks, &was.brickIds, &now.brickIds);
    selection.build(was.selection, now.selection, &was.selectionIds, &now.selectionIds);
    capsules.build(was.capsules, now.capsules, nullptr, nullptr);
    fileChanged = withFile && was.file != now.file;
    if (fileChanged) {
      fileWas = was.file;
      fileNow = now.file;
    }
  }
  void apply(LevelState& s) {
    bricks.apply(s.bricks, &s.brickIds);
    selection.apply(s.selection, &s.selectionIds);
    capsules.apply(s.capsules, nullptr);
    if (fileChanged) {
      s.file = atWas ? fileNow : fileWas;
      atWas = !atWas;
    }
  }
  bool empty() const { return bricks.empty() && selection.empty() && capsules.empty() && !fileChanged; }
  size_t bytes() const { return bricks.bytes() + selection.bytes() + capsules.bytes() + fileWas.capacity() + fileNow.capacity(); }
};

// One step: what changed between the previous step and this change (the
// designer selecting, saving, playing), then the change itself.
struct Step {
  LevelPatch lead, change;
  size_t bytes = 0;
  void measure() { bytes = sizeof(Step) + lead.bytes() + change.bytes(); }
};

}  // namespace

// ---------------------------------------------------------------- history

struct LevelHistory::Impl {
  // The level as the history last recorded it: after the last step done.
  LevelState picture, scratch;
  std::deque<Step> steps;
  size_t done = 0;          // steps[0, done) can be undone
  size_t stepBytes = 0;
  size_t budget = kByteBudget;
  uint32_t lastKey = 0;

  LevelPatch lead;          // of the change under way
  bool carryOpen = false;   // a drag has begun: the picture is its start
  bool reopenCarry = false; // a change in the middle of a drag: the drag goes on after it
  LevelPatch carryLead;     // what changed between the last step and the drag's start

  template <class T>
  uint32_t keyOf(T& o) {
    if (o.editKey == 0) o.editKey = ++lastKey;
    return o.editKey;
  }

  BrickItem brickItem(TBrick& b) {
    return {keyOf(b),
            {b.x, b.y, b.alpha, b.shapeId, b.red, b.green, b.blue, b.hits, b.powerUpKind, b.selected, b.editorMark,
             b.scoreValue, b.powerUp ? keyOf(*b.powerUp) : 0u}};
  }

  void capture(Game& g, LevelState& s) {
    s.bricks.clear();
    s.brickIds.clear();
    s.selection.clear();
    s.selectionIds.clear();
    s.capsules.clear();
    for (const auto& b : g.bricks) {
      s.bricks.push_back(brickItem(*b));
      s.brickIds.push_back(b->id);
    }
    for (const auto& b : g.editor->selectionlist) {
      s.selection.push_back(brickItem(*b));
      s.selectionIds.push_back(b->id);
    }
    for (const auto& c : g.poweruplist)
      s.capsules.push_back({keyOf(*c), {c->x, c->y, c->fallSpeed, c->kindId, c->falling, c->highlighted}});
    s.file = g.editor->file;
  }

  // Brings the picture up to the level as it is now; returns the patch that
  // leads back to the picture as it was.
  // `withFile`: the patch holds a changed file name (a change's does).
  LevelPatch catchUp(Game& g, bool withFile = false) {
    capture(g, scratch);
    LevelPatch p;
    p.build(picture, scratch, withFile);
    std::swap(picture, scratch);
    return p;
  }

  void record(LevelPatch&& from, LevelPatch&& change) {
    for (size_t i = done; i < steps.size(); ++i) stepBytes -= steps[i].bytes;
    steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(done), steps.end());
    Step s;
    s.lead = std::move(from);
    s.change = std::move(change);
    s.measure();
    stepBytes += s.bytes;
    steps.push_back(std::move(s));
    done = steps.size();
    trim();
  }

  // The oldest steps go first; steps that can be redone never do.
  void trim() {
    while (stepBytes > budget && steps.size() > kKeptChanges && done > 0) {
      stepBytes -= steps.front().bytes;
      steps.pop_front();
      --done;
    }
  }

  void remeasure(Step& s) {
    stepBytes -= s.bytes;
    s.measure();
    stepBytes += s.bytes;
  }

  // A drag still open is closed without a change: the picture goes back to
  // the last step, the drag's start becoming part of what came after it.
  void closeCarry() {
    if (!carryOpen) return;
    carryLead.apply(picture);
    carryLead = LevelPatch();
    carryOpen = false;
  }

  void restore(Game& g);
};

namespace {

void writeBrick(Game& g, TBrick& b, const BrickRec& r, int32_t id) {
  if (b.shapeId != r.shapeId) b.setShape(g, r.shapeId);
  b.x = r.x;
  b.y = r.y;
  b.alpha = r.alpha;
  b.red = r.red;
  b.green = r.green;
  b.blue = r.blue;
  b.hits = r.hits;
  b.powerUpKind = r.powerUpKind;
  b.selected = r.selected;
  b.editorMark = r.editorMark;
  b.scoreValue = r.scoreValue;
  b.id = id;
}

void writeCapsule(Game& g, TPowerUp& c, const CapsuleRec& r, bool fresh) {
  if (fresh || c.kindId != r.kindId) {
    c.kindId = r.kindId;
    c.kind = findPowerUpKind(g, r.kindId);
  }
  c.x = r.x;
  c.y = r.y;
  c.fallSpeed = r.fallSpeed;
  c.falling = r.falling;
  c.highlighted = r.highlighted;
}

// Makes the lists hold the objects the items name, in their order, each
// written from its item. Objects of the lists (or the one the pointer
// carries) are reused by key; the others are made anew. A list whose keys
// are already in place keeps its nodes; the others are built again.
template <class Obj, class Item, class Write>
void restoreLists(Game& g, std::initializer_list<std::pair<TList<Obj>*, const std::vector<Item>*>> lists,
                  const std::shared_ptr<Obj>& carried, Write write) {
  struct Span {
    std::vector<std::shared_ptr<Obj>> now;   // the list as it is
    size_t head = 0, tail = 0;               // keys in place at its start and its end
  };
  std::vector<Span> spans;
  std::unordered_map<uint32_t, std::shared_ptr<Obj>> pool;   // what stands elsewhere now
  for (const auto& [list, items] : lists) {
    Span sp;
    sp.now = list->toVector();
    const size_t n = sp.now.size(), m = items->size();
    while (sp.head < n && sp.head < m && sp.now[sp.head]->editKey == (*items)[sp.head].key) ++sp.head;
    while (sp.tail < n - sp.head && sp.tail < m - sp.head &&
           sp.now[n - 1 - sp.tail]->editKey == (*items)[m - 1 - sp.tail].key)
      ++sp.tail;
    for (size_t i = sp.head; i < n - sp.tail; ++i) pool.emplace(sp.now[i]->editKey, sp.now[i]);
    spans.push_back(std::move(sp));
  }
  if (carried && carried->editKey) pool.emplace(carried->editKey, carried);
  size_t which = 0;
  for (const auto& [list, items] : lists) {
    Span& sp = spans[which];
    const size_t n = sp.now.size(), m = items->size();
    if (sp.head == n && n == m) {
      for (size_t i = 0; i < n; ++i) write(*sp.now[i], which, i, false);
      ++which;
      continue;
    }
    std::vector<std::shared_ptr<Obj>> objs;
    objs.reserve(m);
    for (size_t i = 0; i < m; ++i) {
      std::shared_ptr<Obj> o;
      bool fresh = false;
      if (i < sp.head) {
        o = sp.now[i];
      } else if (i >= m - sp.tail) {
        o = sp.now[n - (m - i)];
      } else if (auto it = pool.find((*items)[i].key); it != pool.end()) {
        o = std::move(it->second);
        pool.erase(it);
      } else {
        o = std::make_shared<Obj>(g);
        o->editKey = (*items)[i].key;
        fresh = true;
      }
      write(*o, which, i, fresh);
      objs.push_back(std::move(o));
    }
    list->clear();
    for (auto& o : objs) list->append(std::move(o));
    ++which;
  }
}

}  // namespace

void LevelHistory::Impl::restore(Game& g) {
  EditorState& e = *g.editor;
  e.file = picture.file;
  // Capsules first: bricks find theirs by key.
  restoreLists<TPowerUp, CapsuleItem>(g, {{&g.poweruplist, &picture.capsules}}, e.heldPowerUp,
                                      [&](TPowerUp& c, size_t, size_t i, bool fresh) {
                                        writeCapsule(g, c, picture.capsules[i].rec, fresh);
                                      });
  std::unordered_map<uint32_t, std::shared_ptr<TPowerUp>> capsules;
  auto capsuleFor = [&](uint32_t key) -> std::shared_ptr<TPowerUp> {
    if (capsules.empty())
      for (const auto& c : g.poweruplist) capsules.emplace(c->editKey, c);
    auto it = capsules.find(key);
    return it == capsules.end() ? nullptr : it->second;
  };
  const std::vector<BrickItem>* items[2] = {&picture.bricks, &picture.selection};
  const std::vector<int32_t>* ids[2] = {&picture.brickIds, &picture.selectionIds};
  restoreLists<TBrick, BrickItem>(g, {{&g.bricks, items[0]}, {&e.selectionlist, items[1]}}, e.heldBrick,
                                  [&](TBrick& b, size_t which, size_t i, bool) {
                                    const BrickRec& r = (*items[which])[i].rec;
                                    writeBrick(g, b, r, (*ids[which])[i]);
                                    if (r.capsule == 0) b.powerUp.reset();
                                    else if (!b.powerUp || b.powerUp->editKey != r.capsule) b.powerUp = capsuleFor(r.capsule);
                                  });
}

// ---------------------------------------------------------------- the interface

LevelHistory::LevelHistory() : impl_(std::make_unique<Impl>()) {}
LevelHistory::~LevelHistory() = default;

void LevelHistory::beginChange(Game& g, bool endsCarry) {
  Impl& h = *impl_;
  if (h.carryOpen && endsCarry) {
    // Recorded from the drag's start, which the picture holds.
    h.lead = std::move(h.carryLead);
    h.carryLead = LevelPatch();
    h.carryOpen = false;
    return;
  }
  if (h.carryOpen) {
    // A change in the middle of a drag: what the drag moved so far is a
    // change of its own, and the drag goes on from here after this one.
    LevelPatch moved = h.catchUp(g);
    if (!moved.empty()) {
      h.record(std::move(h.carryLead), std::move(moved));
      h.lead = LevelPatch();
      ++g.editor->revision;
      g.editor->carryMoved = 0;
    } else {
      h.lead = std::move(h.carryLead);
    }
    h.carryLead = LevelPatch();
    h.carryOpen = false;
    h.reopenCarry = true;
    return;
  }
  h.lead = h.catchUp(g);
}

void LevelHistory::endChange(Game& g) {
  Impl& h = *impl_;
  LevelPatch change = h.catchUp(g, true);
  if (!change.empty()) {
    h.record(std::move(h.lead), std::move(change));
    if (h.reopenCarry) h.carryLead = LevelPatch();
  } else if (h.reopenCarry) {
    // Nothing changed: the drag's start stays where the last step left it.
    h.carryLead = std::move(h.lead);
  } else {
    // Nothing changed: no step; the picture goes back to the last one.
    h.lead.apply(h.picture);
  }
  h.lead = LevelPatch();
  if (h.reopenCarry) h.carryOpen = true;
  h.reopenCarry = false;
}

void LevelHistory::beginCarry(Game& g) {
  Impl& h = *impl_;
  if (h.carryOpen) return;
  h.carryLead = h.catchUp(g);
  h.carryOpen = true;
}

void LevelHistory::dropCarry(Game&) { impl_->closeCarry(); }

bool LevelHistory::undo(Game& g) {
  Impl& h = *impl_;
  if (g.editor->changeDepth > 0) return false;
  h.closeCarry();
  if (h.done == 0) return false;
  // The file as it is now: a Save as since the last change is no step.
  h.picture.file = g.editor->file;
  Step& s = h.steps[h.done - 1];
  s.change.apply(h.picture);   // the level just before the change
  h.restore(g);
  s.lead.apply(h.picture);     // the picture goes back to the step before
  h.remeasure(s);
  --h.done;
  return true;
}

bool LevelHistory::redo(Game& g) {
  Impl& h = *impl_;
  if (g.editor->changeDepth > 0) return false;
  h.closeCarry();
  if (h.done == h.steps.size()) return false;
  h.picture.file = g.editor->file;
  Step& s = h.steps[h.done];
  s.lead.apply(h.picture);
  s.change.apply(h.picture);   // the level just after the change
  h.restore(g);
  h.remeasure(s);
  ++h.done;
  return true;
}

void LevelHistory::setByteBudget(size_t bytes) {
  impl_->budget = bytes;
  impl_->trim();
}

size_t LevelHistory::undoSteps() const { return impl_->done; }
size_t LevelHistory::redoSteps() const { return impl_->steps.size() - impl_->done; }

size_t LevelHistory::bytes() const {
  const Impl& h = *impl_;
  return sizeof(Impl) + h.stepBytes + h.picture.bytes() + h.scratch.bytes() + h.carryLead.bytes();
}
