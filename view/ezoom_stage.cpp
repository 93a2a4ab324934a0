/*
 * Passes each picture on unchanged, handing it to the overview when one is set. The acquire load
 * pairs with SetOverview's release store.
 */
#include "view/ezoom_stage.h"

#include "dialogs/ezoom_img_dlg.h"

namespace velo {

StagePicture EZoomStage::Transform(const StagePicture& in, const platform::ui::Rect&, ViewGeometry&) {
  EZoomImgDlg* overview = overview_.load(std::memory_order_acquire);
  if (overview != nullptr && in.bits != nullptr) overview->ShowPicture(in.bits, in.header.biWidth, in.header.biHeight);
  return in;
}

}  // namespace velo
