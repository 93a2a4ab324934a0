#pragma once
// The run-time binding of the fisheye dewarping library: each fisheye view
// controller loads the library, resolves its 18 functions by name and makes
// one library object, whose handle every later call passes.
//
// Where it looks, first success wins: the first generation's file
// (libFisheyeDllv1.so; library_files.h names each system's files) in the
// install folder (the folder of the control library), the same in the fixed
// folder (/opt/velo/lib), then the second generation's (libFisheyeDllv2.so)
// in the install folder, then in the fixed folder. A file that loads but
// lacks one of the names is passed over. When none loads the user is told ("Can not load \"FisheyeDll.dll\"") and
// the controller runs without a library: every call is then skipped, as it is
// while the handle is negative.
//
// Threads: one thread at a time (the video window's render thread, which
// owns the fisheye controller); the library object serialises its own calls
// too.

#include <filesystem>
#include <string>
#include <vector>

#include "fisheye/fisheye_api.h"
#include "media/library_files.h"
#include "platform/module.h"

namespace velo::media {

inline constexpr char kFisheyeLoadFailureText[] = "Can not load \"FisheyeDll.dll\"";

struct FisheyeLibrarySearch {
  std::filesystem::path installFolder;  // empty: skipped
  std::filesystem::path fixedFolder;    // empty: skipped
  std::string v1File = kFisheyeLibraryV1File;
  std::string v2File;  // kFisheyeLibraryFile

  // The control library's folder and /opt/velo/lib.
  static FisheyeLibrarySearch Default();
  // The files to try, in order, with the library generation each would be.
  struct Candidate {
    std::string path;
    int generation;
  };
  std::vector<Candidate> Candidates() const;
};

// The library's functions, resolved by name.
struct FisheyeApi {
  decltype(&::Fisheye_NewObj) NewObj = nullptr;
  decltype(&::Fisheye_set_focal_length) SetFocalLength = nullptr;
  decltype(&::Fisheye_set_rotate_bia) SetRotateBias = nullptr;
  decltype(&::Fisheye_set_projection_method) SetProjectionMethod = nullptr;
  decltype(&::Fisheye_get_rotate_bia) GetRotateBias = nullptr;
  decltype(&::Fisheye_computeRotate) ComputeRotate = nullptr;
  decltype(&::Fisheye_fisheye_clear_trans) ClearTrans = nullptr;
  decltype(&::Fisheye_fisheye_dewrap_get_trans) DewarpGetTrans = nullptr;
  decltype(&::Fisheye_fishEyeBmp_to_targetImg) BmpToTargetImg = nullptr;
  decltype(&::Fisheye_fisheye_180x2) Fisheye180x2 = nullptr;
  decltype(&::Fisheye_fisheye_get_proj_tran) GetProjTran = nullptr;
  decltype(&::Fisheye_set_img_size) SetImgSize = nullptr;
  decltype(&::Fisheye_set_view_size) SetViewSize = nullptr;
  decltype(&::Fisheye_setSensorMode) SetSensorMode = nullptr;
  decltype(&::Fisheye_set_model) SetModel = nullptr;
  decltype(&::Fisheye_setRotation) SetRotation = nullptr;
  decltype(&::Fisheye_trans_grow) TransGrow = nullptr;
  decltype(&::Fisheye_Free) Free = nullptr;
};

class FisheyeLibrary {
 public:
  explicit FisheyeLibrary(const FisheyeLibrarySearch& search = FisheyeLibrarySearch::Default());
  ~FisheyeLibrary();
  FisheyeLibrary(const FisheyeLibrary&) = delete;
  FisheyeLibrary& operator=(const FisheyeLibrary&) = delete;

  bool Loaded() const { return module_.Loaded(); }
  // The path it was loaded from (empty when none loaded), and its generation
  // (1 or 2; 0 without a library).
  const std::string& LoadedFrom() const { return loadedFrom_; }
  int Generation() const { return generation_; }
  // The library object's handle (negative without one).
  int Handle() const { return handle_; }
  bool Usable() const { return module_.Loaded() && handle_ >= 0; }

  // The calls, each skipped while not Usable (results then 0).
  void SetFocalLength(float focal);
  void SetRotateBias(int degrees);
  void SetProjectionMethod(int method);
  float GetRotateBias();
  void ComputeRotate(int x, int y, int* panTilt, float* exact, int viewWidth, int viewHeight, int fovDegrees,
                     int pan, int tilt);
  void ClearTrans(int displayMode, int view, int release);
  void DewarpGetTrans(int displayMode, int pan, int tilt, float fovDegrees, int view, int left, int top, int width,
                      int height, int centreX, int centreY, int diameter, int quality, int vFovDegrees);
  void BmpToTargetImg(const uint8_t* source, const FisheyeBitmapInfoHeader* sourceHeader, uint8_t* target,
                      const FisheyeBitmapInfoHeader* targetHeader, int displayMode);
  void Fisheye180x2(int azimuth, const uint8_t* source, const FisheyeBitmapInfoHeader* sourceHeader, int centreX,
                    int centreY, int diameter, uint8_t* target, const FisheyeBitmapInfoHeader* targetHeader,
                    int quality);
  void GetProjTran(int displayMode, int view, int angle, int verticalAngle, int left, int top, int width, int height,
                   int centreX, int centreY, int diameter, int quality, int vSpanDegrees, int hSpanDegrees);
  int SetImgSize(int width, int height);
  int SetViewSize(int width, int height);
  void SetSensorMode(int variant);
  void SetModel(int variant);
  void SetRotation(unsigned orientation);
  void TransGrow(int width, int height);

 private:
  bool Resolve();

  platform::Module module_;
  FisheyeApi api_;
  std::string loadedFrom_;
  int generation_ = 0;
  int handle_ = -1;
};

}  // namespace velo::media
