#pragma once
// What the video window needs from the dialog that holds it: the layout step,
// which gives the window a new FramePainter whenever its size changed.

namespace velo {

class VideoWindowHost {
 public:
  // Re-lays out the children when the client size changed (or when forced);
  // true when it did.
  virtual bool Layout(bool force = false) = 0;

 protected:
  ~VideoWindowHost() = default;
};

}  // namespace velo
