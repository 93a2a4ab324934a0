#include "media/codec_library.h"

#include "common/debug_log.h"
#include "media/library_files.h"
#include "platform/message_box.h"
#include "platform/shell.h"

namespace velo::media {

namespace {

size_t Index(CodecModule module) { return static_cast<size_t>(module); }

// The user's words for an FFmpeg library that could not be loaded. (A missing
// fisheye library is not an error here: our own lock stands in.)
const char* LoadFailureText(CodecModule module) {
  switch (module) {
    case CodecModule::kAvutil: return "Can not load \"avutil-viewer-52.dll\"";
    case CodecModule::kAvcodec: return "Can not load \"avcodec-viewer-54.dll\"";
    case CodecModule::kSwscale: return "Can not load \"swscale-viewer-2.dll\"";
    case CodecModule::kFisheye:
    case CodecModule::kAvformat: break;
  }
  return "";
}

// The major version a loaded FFmpeg library reports, or -1 when it does not
// look like one.
int LoadedMajor(const platform::Module& module, CodecModule which) {
  const char* name = which == CodecModule::kAvutil     ? "avutil_version"
                     : which == CodecModule::kAvcodec  ? "avcodec_version"
                     : which == CodecModule::kAvformat ? "avformat_version"
                                                       : "swscale_version";
  auto version = module.Function<unsigned()>(name);
  return version != nullptr ? static_cast<int>(AV_VERSION_MAJOR(version())) : -1;
}

int CompiledMajor(CodecModule which) {
  switch (which) {
    case CodecModule::kAvutil: return LIBAVUTIL_VERSION_MAJOR;
    case CodecModule::kAvcodec: return LIBAVCODEC_VERSION_MAJOR;
    case CodecModule::kSwscale: return LIBSWSCALE_VERSION_MAJOR;
    case CodecModule::kAvformat: return LIBAVFORMAT_VERSION_MAJOR;
    case CodecModule::kFisheye: break;
  }
  return -1;
}

template <typename Fn>
bool Bind(const platform::Module& module, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(module.Symbol(name));
  if (slot == nullptr) DebugLog("codec library: %s not found", name);
  return slot != nullptr;
}

}  // namespace

#define VELO_BIND(module, name) Bind(module, #name, api_.name)

CodecLibrarySearch CodecLibrarySearch::Default() {
  CodecLibrarySearch search;
  // This code is linked into the control library, so the module holding this
  // very function is the control's: its folder is the install folder.
  const auto self = platform::ModulePathOf(reinterpret_cast<const void*>(&CodecLibrarySearch::Default));
  if (!self.empty()) search.installFolder = self.parent_path();
  auto library = [](const char* stem, int major) {
    const std::string file = FFmpegLibraryFile(stem, major);
    return Library{file, {file}};
  };
  search.avutil = library("avutil", LIBAVUTIL_VERSION_MAJOR);
  search.avcodec = library("avcodec", LIBAVCODEC_VERSION_MAJOR);
  search.swscale = library("swscale", LIBSWSCALE_VERSION_MAJOR);
  search.avformat = library("avformat", LIBAVFORMAT_VERSION_MAJOR);
  search.fisheyeFile = kFisheyeLibraryFile;
  return search;
}

CodecLibrary::CodecLibrary(const CodecLibrarySearch& search) {
  loaded_ = LoadModules(search);
  if (!loaded_) return;
  resolved_ = Resolve();
  if (ffmpegResolved_) CreateCodecs();
}

CodecLibrary::~CodecLibrary() {
  DestroyCodecs();
  for (CodecModule module : {CodecModule::kAvformat, CodecModule::kSwscale, CodecModule::kAvutil,
                             CodecModule::kAvcodec, CodecModule::kFisheye}) {
    modules_[Index(module)].Unload();
  }
}

bool CodecLibrary::LoadFFmpeg(CodecModule which, const CodecLibrarySearch& search,
                              const CodecLibrarySearch::Library& library, bool required) {
  std::vector<std::string> candidates;
  if (!search.installFolder.empty() && !library.file.empty()) {
    candidates.push_back((search.installFolder / library.file).string());
  }
  candidates.insert(candidates.end(), library.systemNames.begin(), library.systemNames.end());

  platform::Module& module = modules_[Index(which)];
  // Why each candidate was passed over, told only when none was taken.
  std::vector<std::string> reasons;
  for (const std::string& candidate : candidates) {
    // Checked before it is made resident: a file passed over must not stay
    // loaded, where it would answer for its name to the next candidate
    // (Windows takes a loaded module of the same name for a name alone).
    platform::Module trial;
    if (!trial.Load(candidate)) {
      reasons.push_back(trial.Error());
      continue;
    }
    // The decoders read FFmpeg's structures directly, so a library of another
    // major version (another layout) must not be bound.
    const int major = LoadedMajor(trial, which);
    if (major != CompiledMajor(which)) {
      reasons.push_back(candidate + ": major version " + std::to_string(major) + ", not " +
                        std::to_string(CompiledMajor(which)));
      continue;
    }
    // FFmpeg's dependencies keep process-wide state (allocations held by
    // their globals, thread-exit destructors) that must not be unmapped when
    // the last session closes; the handle is still released as usual. The
    // trial's handle keeps the file loaded meanwhile.
    if (!module.LoadResident(candidate)) {
      reasons.push_back(module.Error());
      continue;
    }
    loadedFrom_[Index(which)] = candidate;
    return true;
  }
  for (const std::string& reason : reasons) DebugLog("codec library: %s", reason.c_str());
  if (!required) return false;
  platform::ShowMessageBox(LoadFailureText(which), "error", platform::MessageIcon::kWarning);
  return false;
}

bool CodecLibrary::LoadModules(const CodecLibrarySearch& search) {
  // libavutil first: the other two name it as a dependency, and the dynamic
  // loader then reuses the copy already loaded from the install folder.
  if (!LoadFFmpeg(CodecModule::kAvutil, search, search.avutil)) return false;
  if (!LoadFFmpeg(CodecModule::kAvcodec, search, search.avcodec)) return false;
  if (!LoadFFmpeg(CodecModule::kSwscale, search, search.swscale)) return false;
  // Only MP4 recordings need libavformat: without it the rest works.
  LoadFFmpeg(CodecModule::kAvformat, search, search.avformat, /*required=*/false);
  // The fisheye library is optional here: without it our own process-wide
  // lock stands in for the one it exports.
  if (!search.installFolder.empty() && !search.fisheyeFile.empty()) {
    const std::string path = (search.installFolder / search.fisheyeFile).string();
    platform::Module& fisheye = modules_[Index(CodecModule::kFisheye)];
    if (fisheye.Load(path)) loadedFrom_[Index(CodecModule::kFisheye)] = path;
  }
  return true;
}

bool CodecLibrary::Resolve() {
  const platform::Module& avcodec = modules_[Index(CodecModule::kAvcodec)];
  const platform::Module& avutil = modules_[Index(CodecModule::kAvutil)];
  const platform::Module& swscale = modules_[Index(CodecModule::kSwscale)];

  bool decoderNames = true;
  decoderNames = VELO_BIND(avcodec, avcodec_version) && decoderNames;
  decoderNames = VELO_BIND(avcodec, avcodec_find_decoder) && decoderNames;
  decoderNames = VELO_BIND(avcodec, avcodec_find_encoder) && decoderNames;
  decoderNames = VELO_BIND(avcodec, avcodec_alloc_context3) && decoderNames;
  decoderNames = VELO_BIND(avcodec, avcodec_open2) && decoderNames;
  decoderNames = VELO_BIND(avcodec, avcodec_free_context) && decoderNames;
  decoderNames = VELO_BIND(avcodec, avcodec_send_packet) && decoderNames;
  decoderNames = VELO_BIND(avcodec, avcodec_receive_frame) && decoderNames;
  decoderNames = VELO_BIND(avcodec, avcodec_send_frame) && decoderNames;
  decoderNames = VELO_BIND(avcodec, avcodec_receive_packet) && decoderNames;
  decoderNames = VELO_BIND(avcodec, avcodec_fill_audio_frame) && decoderNames;
  decoderNames = VELO_BIND(avcodec, av_get_bits_per_sample) && decoderNames;
  decoderNames = VELO_BIND(avcodec, av_packet_alloc) && decoderNames;
  decoderNames = VELO_BIND(avcodec, av_packet_free) && decoderNames;
  decoderNames = VELO_BIND(avcodec, av_new_packet) && decoderNames;
  decoderNames = VELO_BIND(avcodec, av_packet_unref) && decoderNames;

  decoderNames = VELO_BIND(avutil, avutil_version) && decoderNames;
  decoderNames = VELO_BIND(avutil, av_frame_alloc) && decoderNames;
  decoderNames = VELO_BIND(avutil, av_frame_free) && decoderNames;
  decoderNames = VELO_BIND(avutil, av_frame_unref) && decoderNames;
  decoderNames = VELO_BIND(avutil, av_frame_move_ref) && decoderNames;
  decoderNames = VELO_BIND(avutil, av_free) && decoderNames;
  decoderNames = VELO_BIND(avutil, av_malloc) && decoderNames;
  decoderNames = VELO_BIND(avutil, av_mallocz) && decoderNames;
  decoderNames = VELO_BIND(avutil, av_freep) && decoderNames;
  decoderNames = VELO_BIND(avutil, av_image_alloc) && decoderNames;
  decoderNames = VELO_BIND(avutil, av_image_get_buffer_size) && decoderNames;
  decoderNames = VELO_BIND(avutil, av_pix_fmt_desc_get) && decoderNames;
  decoderNames = VELO_BIND(avutil, av_dict_get) && decoderNames;
  decoderNames = VELO_BIND(avutil, av_dict_set) && decoderNames;
  decoderNames = VELO_BIND(avutil, av_dict_free) && decoderNames;

  // FFmpeg writes its own log to stderr (an encoder's closing statistics, a
  // decoder's notes on every damaged frame): only its errors, unless the
  // process shows its diagnostics.
  if (VELO_BIND(avutil, av_log_set_level)) {
    api_.av_log_set_level(platform::DiagnosticsShown() ? AV_LOG_INFO : AV_LOG_ERROR);
  }

  VELO_BIND(swscale, swscale_version);
  const bool freeContext = VELO_BIND(swscale, sws_freeContext);
  const bool scale = VELO_BIND(swscale, sws_scale);
  const bool getDetails = VELO_BIND(swscale, sws_getColorspaceDetails);
  const bool setDetails = VELO_BIND(swscale, sws_setColorspaceDetails);
  const bool getContext = VELO_BIND(swscale, sws_getContext);

  // Without the fisheye library our own lock stands in; with it, its lock is
  // the one every codec user in the process must share.
  bool lockFound = true;
  const platform::Module& fisheye = modules_[Index(CodecModule::kFisheye)];
  if (fisheye.Loaded()) {
    auto exported = fisheye.Function<FFmpegLockFunction>("FFmpegLock");
    lockFound = exported != nullptr;
    ffmpegLock_ = FFmpegLock(exported);
  }

  // One failure flag runs through the checks: once one has failed, every
  // later one is reported too.
  bool failed = !decoderNames;
  if (failed) platform::ShowMessageBox("VIDEO DECODER INIT FAIL!!", "ERROR", platform::MessageIcon::kWarning);
  auto check = [&failed](bool found, const char* text) {
    if (found && !failed) return;
    failed = true;
    platform::ShowMessageBox(text, "ERROR", platform::MessageIcon::kWarning);
  };
  check(freeContext, "SWSCALE API_sws_freeContext FAIL!!");
  check(scale, "SWSCALE API_sws_scale FAIL!!");
  check(getDetails, "SWSCALE API_sws_getColorspaceDetails FAIL!!");
  check(setDetails, "SWSCALE API_sws_setColorspaceDetails FAIL!!");
  check(getContext, "SWSCALE API_sws_getContext FAIL!!");
  ffmpegResolved_ = !failed;
  check(lockFound, "ipcamdll FFmpegLock FAIL!!");
  ResolveFormat();
  return !failed;
}

void CodecLibrary::ResolveFormat() {
  const platform::Module& avformat = modules_[Index(CodecModule::kAvformat)];
  if (!avformat.Loaded()) return;
  bool found = true;
  found = VELO_BIND(avformat, avformat_version) && found;
  found = VELO_BIND(avformat, avformat_alloc_output_context2) && found;
  found = VELO_BIND(avformat, avformat_new_stream) && found;
  found = VELO_BIND(avformat, avformat_write_header) && found;
  found = VELO_BIND(avformat, av_write_frame) && found;
  found = VELO_BIND(avformat, av_write_trailer) && found;
  found = VELO_BIND(avformat, avformat_free_context) && found;
  found = VELO_BIND(avformat, avio_alloc_context) && found;
  found = VELO_BIND(avformat, avio_context_free) && found;
  found = VELO_BIND(avformat, avio_flush) && found;
  if (found) return;
  // A partial table must not look usable: MP4 recordings are then refused.
  api_.avformat_alloc_output_context2 = nullptr;
}

#undef VELO_BIND

void CodecLibrary::CreateCodecs() {
  for (const VideoCodecDescriptor& row : kVideoCodecs) {
    std::unique_ptr<BaseDecoder> decoder = MakeVideoDecoder(row.codec, api_, ffmpegLock_);
    if (decoder != nullptr) video_.push_back({row.codec, std::move(decoder)});
  }
  aac_ = std::make_unique<AacDecoder>(api_, ffmpegLock_);
  aacEncoder_ = std::make_unique<AacEncoder>(api_, ffmpegLock_);
  for (VideoDecoderSlot& slot : video_) slot.decoder->Open();
  aac_->Open();
  aacEncoder_->Open(48000);
}

BaseDecoder* CodecLibrary::Video(VideoCodec codec) const {
  for (const VideoDecoderSlot& slot : video_) {
    if (slot.codec == codec) return slot.decoder.get();
  }
  return nullptr;
}

void CodecLibrary::ReleasePictures() {
  for (VideoDecoderSlot& slot : video_) slot.decoder->ReleasePictures();
}

bool CodecLibrary::PicturesRefused() const {
  for (const VideoDecoderSlot& slot : video_) {
    if (slot.decoder->PicturesRefused()) return true;
  }
  return false;
}

void CodecLibrary::DestroyCodecs() {
  // Each decoder's destructor closes its context under the FFmpegLock.
  video_.clear();
  if (aac_) aac_->Release();
  aac_.reset();
  if (aacEncoder_) aacEncoder_->Release();
  aacEncoder_.reset();
}

}  // namespace velo::media
