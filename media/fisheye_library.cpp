/*
 * Binds the fisheye dewarping library at run time and forwards calls to the one library object it
 * creates. Candidates() turns the search settings into an ordered list of paths. The constructor
 * tries them in turn, keeps the first that loads and whose Resolve() finds every name, then makes
 * the object with NewObj and keeps its handle. Each wrapper below passes that handle first and is
 * skipped while Usable() is false, so a missing library or a negative handle turns every call into
 * a no-op that returns zero. The destructor frees the object only under that same condition.
 */
#include "media/fisheye_library.h"

#include "common/debug_log.h"
#include "media/codec_library.h"
#include "platform/message_box.h"

namespace velo::media {

namespace {

// Looks up one exported name and stores it cast to the slot's function-pointer type. The slot is
// left null when the name is absent, and each miss is logged by name, so an incomplete library
// shows every gap at once.
template <typename Fn>
bool Bind(const platform::Module& module, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(module.Symbol(name));
  if (slot == nullptr) DebugLog("fisheye library: %s not found", name);
  return slot != nullptr;
}

}  // namespace

// v1File keeps its default from the struct initializer; only the two folders and the second
// generation's file are filled in here.
FisheyeLibrarySearch FisheyeLibrarySearch::Default() {
  FisheyeLibrarySearch search;
  // The codec binding's install folder is the control library's folder; the
  // fisheye library sits there too.
  search.installFolder = CodecLibrarySearch::Default().installFolder;
  search.fixedFolder = kFisheyeFixedFolder;
  search.v2File = kFisheyeLibraryFile;
  return search;
}

// Generation-major order: both folders are tried for the first generation before either is tried
// for the second. With install folder /x, fixed folder /f and files a and b, the list is /x/a,
// /f/a, /x/b, /f/b with generations 1, 1, 2, 2. An empty folder or file drops its entries, so with
// no install folder only two remain.
std::vector<FisheyeLibrarySearch::Candidate> FisheyeLibrarySearch::Candidates() const {
  std::vector<Candidate> candidates;
  for (const auto& [file, generation] : {std::make_pair(v1File, 1), std::make_pair(v2File, 2)}) {
    if (file.empty()) continue;
    for (const std::filesystem::path& folder : {installFolder, fixedFolder}) {
      if (!folder.empty()) candidates.push_back({(folder / file).string(), generation});
    }
  }
  return candidates;
}

FisheyeLibrary::FisheyeLibrary(const FisheyeLibrarySearch& search) {
  for (const FisheyeLibrarySearch::Candidate& candidate : search.Candidates()) {
    if (!module_.Load(candidate.path)) continue;
    if (!Resolve()) {
      // A file without the whole interface must not hide a good one behind it.
      DebugLog("fisheye library: %s lacks a function, passed over", candidate.path.c_str());
      // Clearing the table drops every pointer into the file about to be unloaded, and the next
      // candidate's Resolve starts again from all-null slots.
      api_ = {};
      module_.Unload();
      continue;
    }
    loadedFrom_ = candidate.path;
    generation_ = candidate.generation;
    break;
  }
  // Reached with nothing loaded when the list is empty or every candidate failed. handle_ then
  // stays -1, so Usable() is false for the object's whole life.
  if (!module_.Loaded()) {
    platform::ShowMessageBox(kFisheyeLoadFailureText, "error", platform::MessageIcon::kWarning);
    return;
  }
  // NewObj's result is kept as it comes; a negative value leaves the library loaded but not
  // Usable, so every wrapper still skips.
  handle_ = api_.NewObj();
  DebugLog("fisheye library: %s, handle %d", loadedFrom_.c_str(), handle_);
}

FisheyeLibrary::~FisheyeLibrary() {
  // Free is called only on a non-negative handle that NewObj returned from a still-loaded module.
  if (Usable()) api_.Free(handle_);
}

bool FisheyeLibrary::Resolve() {
  // Bind comes before && all, so every name is looked up and logged even after one is missing.
  // With all first, evaluation would stop at the first failure and later misses would go
  // unreported.
  bool all = true;
  all = Bind(module_, "Fisheye_NewObj", api_.NewObj) && all;
  all = Bind(module_, "Fisheye_set_focal_length", api_.SetFocalLength) && all;
  all = Bind(module_, "Fisheye_set_rotate_bia", api_.SetRotateBias) && all;
  all = Bind(module_, "Fisheye_set_projection_method", api_.SetProjectionMethod) && all;
  all = Bind(module_, "Fisheye_get_rotate_bia", api_.GetRotateBias) && all;
  all = Bind(module_, "Fisheye_computeRotate", api_.ComputeRotate) && all;
  all = Bind(module_, "Fisheye_fisheye_clear_trans", api_.ClearTrans) && all;
  all = Bind(module_, "Fisheye_fisheye_dewrap_get_trans", api_.DewarpGetTrans) && all;
  all = Bind(module_, "Fisheye_fishEyeBmp_to_targetImg", api_.BmpToTargetImg) && all;
  all = Bind(module_, "Fisheye_fisheye_180x2", api_.Fisheye180x2) && all;
  all = Bind(module_, "Fisheye_fisheye_get_proj_tran", api_.GetProjTran) && all;
  all = Bind(module_, "Fisheye_set_img_size", api_.SetImgSize) && all;
  all = Bind(module_, "Fisheye_set_view_size", api_.SetViewSize) && all;
  all = Bind(module_, "Fisheye_setSensorMode", api_.SetSensorMode) && all;
  all = Bind(module_, "Fisheye_set_model", api_.SetModel) && all;
  all = Bind(module_, "Fisheye_setRotation", api_.SetRotation) && all;
  all = Bind(module_, "Fisheye_trans_grow", api_.TransGrow) && all;
  all = Bind(module_, "Fisheye_Free", api_.Free) && all;
  return all;
}

void FisheyeLibrary::SetFocalLength(float focal) {
  if (Usable()) api_.SetFocalLength(handle_, focal);
}

void FisheyeLibrary::SetRotateBias(int degrees) {
  if (Usable()) api_.SetRotateBias(handle_, degrees);
}

void FisheyeLibrary::SetProjectionMethod(int method) {
  if (Usable()) api_.SetProjectionMethod(handle_, method);
}

// Returns 0.0f while not Usable, matching the zero that SetImgSize and SetViewSize return in that
// case.
float FisheyeLibrary::GetRotateBias() { return Usable() ? api_.GetRotateBias(handle_) : 0.0f; }

void FisheyeLibrary::ComputeRotate(int x, int y, int* panTilt, float* exact, int viewWidth, int viewHeight,
                                   int fovDegrees, int pan, int tilt) {
  if (Usable()) api_.ComputeRotate(handle_, x, y, panTilt, exact, viewWidth, viewHeight, fovDegrees, pan, tilt);
}

void FisheyeLibrary::ClearTrans(int displayMode, int view, int release) {
  if (Usable()) api_.ClearTrans(handle_, displayMode, view, release, 0, 0);
}

void FisheyeLibrary::DewarpGetTrans(int displayMode, int pan, int tilt, float fovDegrees, int view, int left, int top,
                                    int width, int height, int centreX, int centreY, int diameter, int quality,
                                    int vFovDegrees) {
  if (Usable()) {
    api_.DewarpGetTrans(handle_, displayMode, pan, tilt, fovDegrees, view, left, top, width, height, centreX,
                        centreY, diameter, quality, vFovDegrees, 0);
  }
}

void FisheyeLibrary::BmpToTargetImg(const uint8_t* source, const FisheyeBitmapInfoHeader* sourceHeader,
                                    uint8_t* target, const FisheyeBitmapInfoHeader* targetHeader, int displayMode) {
  if (Usable()) api_.BmpToTargetImg(handle_, source, sourceHeader, target, targetHeader, displayMode);
}

void FisheyeLibrary::Fisheye180x2(int azimuth, const uint8_t* source, const FisheyeBitmapInfoHeader* sourceHeader,
                                  int centreX, int centreY, int diameter, uint8_t* target,
                                  const FisheyeBitmapInfoHeader* targetHeader, int quality) {
  if (Usable()) {
    api_.Fisheye180x2(handle_, azimuth, source, sourceHeader, centreX, centreY, diameter, target, targetHeader,
                      quality);
  }
}

void FisheyeLibrary::GetProjTran(int displayMode, int view, int angle, int verticalAngle, int left, int top,
                                 int width, int height, int centreX, int centreY, int diameter, int quality,
                                 int vSpanDegrees, int hSpanDegrees) {
  if (Usable()) {
    api_.GetProjTran(handle_, displayMode, view, angle, verticalAngle, left, top, width, height, centreX, centreY,
                     diameter, quality, vSpanDegrees, hSpanDegrees);
  }
}

int FisheyeLibrary::SetImgSize(int width, int height) { return Usable() ? api_.SetImgSize(handle_, width, height) : 0; }

int FisheyeLibrary::SetViewSize(int width, int height) {
  return Usable() ? api_.SetViewSize(handle_, width, height) : 0;
}

void FisheyeLibrary::SetSensorMode(int variant) {
  if (Usable()) api_.SetSensorMode(handle_, variant);
}

void FisheyeLibrary::SetModel(int variant) {
  if (Usable()) api_.SetModel(handle_, variant);
}

void FisheyeLibrary::SetRotation(unsigned orientation) {
  if (Usable()) api_.SetRotation(handle_, orientation);
}

void FisheyeLibrary::TransGrow(int width, int height) {
  if (Usable()) api_.TransGrow(handle_, width, height);
}

}  // namespace velo::media
