// Runs a byte-coded sequence of page calls (board settings, adds, removals,
// reads), picture changes and mouse drags on one block set with arbitrary
// numbers, and checks after every step that each block is still on its
// board: its data rectangle inside M x N and at least one unit in size, its
// board rectangle at least one cell, and the list within its cap.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "overlay/block_editor.h"
#include "overlay/block_set.h"

namespace {

using velo::Block;
using velo::BlockEditor;
using velo::BlockSet;
using velo::BlockSpec;
using velo::platform::ui::Point;
using velo::platform::ui::Rect;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Mostly small numbers (cells, data units), often pixel-sized ones,
  // sometimes any 32-bit value.
  int32_t I32() {
    const uint8_t tag = U8();
    if (tag < 0x80) return static_cast<int32_t>(tag) - 16;
    if (tag < 0xF0) return (static_cast<int32_t>(tag) - 0x80) * 16 + U8() % 16;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | U8();
    return static_cast<int32_t>(v);
  }
  Point P() {
    const int32_t x = I32();
    return {x, I32()};
  }
  std::string Name() {
    const size_t n = U8() % 4;
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + U8() % 3));
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void Check(const BlockSet& set) {
  const auto& g = set.Board().grid;
  if (set.Size() > BlockSet::kMaxBlocks) abort();
  for (const Block& b : set.Blocks()) {
    if (b.x < 0 || b.y < 0 || b.w < 1 || b.h < 1) abort();
    if (int64_t{b.x} + b.w > g.dataW || int64_t{b.y} + b.h > g.dataH) abort();
    if (b.bw < 1 || b.bh < 1) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  BlockSet set;
  BlockEditor editor;
  for (int step = 0; step < 512 && !in.Empty(); ++step) {
    switch (in.U8() % 17) {
      case 0: set.SetKind(in.I32()); break;
      case 1: set.SetProfile(in.I32()); break;
      case 2: set.SetRotation(in.I32()); break;
      case 3: {
        const int32_t z = in.I32();
        set.SetZoom(z == INT32_MIN ? -1.0 : z / 8.0);
        break;
      }
      case 4: {
        const int index = in.U8() % 10 - 1;
        set.SetBoardParam(index, in.I32());
        break;
      }
      case 5: {
        const int32_t sx = in.I32();
        set.SetOriginShift(sx, in.I32());
        break;
      }
      case 6: {
        const int32_t l = in.I32(), t = in.I32(), r = in.I32();
        set.SetPicture(Rect{l, t, r, in.I32()});
        break;
      }
      case 7: {
        BlockSpec block;
        block.name = in.Name();
        block.x = in.I32();
        block.y = in.I32();
        block.w = in.I32();
        block.h = in.I32();
        const uint8_t extra = in.U8();
        if (extra & 1) {
          block.aspW = in.I32();
          block.aspH = in.I32();
        }
        if (extra & 2) {
          block.minW = in.I32();
          block.minH = in.I32();
        }
        block.movable = (extra & 4) == 0;
        block.resizable = (extra & 8) == 0;
        set.Add(block);
        break;
      }
      case 8: {
        const int32_t l = in.I32(), t = in.I32(), r = in.I32();
        set.AddMotionInView(l, t, r, in.I32());
        break;
      }
      case 9:
        if (in.U8() & 1) {
          set.RemoveFront();
        } else {
          set.RemoveNamed(in.Name());
        }
        break;
      case 10: {
        const int32_t which = in.I32();
        set.PointOf(in.Name(), which);
        set.PointAt(in.I32(), which);
        break;
      }
      case 11: editor.Press(set, in.P()); break;
      case 12: editor.Drag(set, in.P()); break;
      case 13: {
        editor.Release(set);
        BlockEditor::CursorCode(set, in.P(), in.U8() & 1);
        break;
      }
      case 14: {
        const int32_t w = in.I32();
        set.Recompute(w, in.I32());
        break;
      }
      case 15: set.SetText(in.Name(), in.Name()); break;
      case 16: {
        // A burst of adds, to reach the cap.
        const int n = in.U8() * 8;
        for (int i = 0; i < n; ++i) set.Add(BlockSpec{"z", i, i, 1, 1});
        break;
      }
    }
    Check(set);
  }
  return 0;
}
