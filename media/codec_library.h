#pragma once
// The codec library binding of one camera session: loads FFmpeg's libavutil,
// libavcodec and libswscale at run time (the install folder first, then the
// system's libraries), resolves every function the codec objects use by name
// into one table, and owns the codec objects built on it.
//
// Nothing here throws or fails the session: when a library or a name is
// missing the user is told with the messages below and the session runs
// without codec objects (null pointers), which every user treats as "codec not
// available".
//
// Threads: built and destroyed on the container's thread (with its camera
// link); the codec objects are then used from the threads their own headers
// name.

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "media/aac_decoder.h"
#include "media/aac_encoder.h"
#include "media/codec_api.h"
#include "media/ffmpeg_lock.h"
#include "media/library_files.h"
#include "media/video_decoders.h"
#include "platform/module.h"

namespace velo::media {

enum class CodecModule { kAvutil = 0, kAvcodec = 1, kSwscale = 2, kFisheye = 3, kAvformat = 4 };

// Where the loader looks. Each FFmpeg library is tried as `file` in the
// install folder, then under each system name (through the dynamic loader's
// own search); the first one of the major version we were compiled against
// wins. libavformat (for MP4 recordings only) is looked for the same way but
// may be absent: no message, only MP4 files cannot be written. The fisheye library, which exports the process-wide FFmpegLock, is
// looked for in the install folder only, and may be absent.
struct CodecLibrarySearch {
  struct Library {
    std::string file;
    std::vector<std::string> systemNames;
  };
  std::filesystem::path installFolder;  // empty: no install-folder candidates
  Library avutil;
  Library avcodec;
  Library swscale;
  Library avformat;  // optional
  std::string fisheyeFile;

  // The folder of the module this code is linked into (the control library),
  // and the files of the FFmpeg we were compiled against (library_files.h).
  static CodecLibrarySearch Default();
};

class CodecLibrary {
 public:
  explicit CodecLibrary(const CodecLibrarySearch& search = CodecLibrarySearch::Default());
  ~CodecLibrary();
  CodecLibrary(const CodecLibrary&) = delete;
  CodecLibrary& operator=(const CodecLibrary&) = delete;

  // All three FFmpeg libraries were loaded.
  bool Loaded() const { return loaded_; }
  // Every name, FFmpegLock included, was found.
  bool Resolved() const { return resolved_; }
  // The path a module was loaded from (empty when it was not loaded).
  const std::string& LoadedFrom(CodecModule module) const { return loadedFrom_[static_cast<size_t>(module)]; }

  const CodecApi& api() const { return api_; }
  FFmpegLock ffmpegLock() const { return ffmpegLock_; }

  // The codec objects; null when the libraries could not be bound. The video
  // decoder of a codec (null too for kNone); the threads that use it are
  // those its codec's decode site names.
  BaseDecoder* Video(VideoCodec codec) const;
  AacDecoder* aac() const { return aac_.get(); }
  // Talk-back's encoder: one user at a time (the session's talk-back thread).
  AacEncoder* aacEncoder() const { return aacEncoder_.get(); }
  // libavformat was loaded and bound: MP4 recordings can be written.
  bool CanMux() const { return ffmpegResolved_ && api_.CanMux(); }

  // After a session: the video decoders let go of their pictures and of the
  // buffers sized by them, and give back their share of the picture budget
  // (see TwoSlotDecoder::ReleasePictures). Call when no decoding thread runs.
  void ReleasePictures();
  // A video decoder refused a picture size during this session (past the
  // side bound or the picture budget): the stream cannot be shown. Any thread.
  bool PicturesRefused() const;

 private:
  bool LoadModules(const CodecLibrarySearch& search);
  // `required`: when no candidate loads, the user is told.
  bool LoadFFmpeg(CodecModule which, const CodecLibrarySearch& search, const CodecLibrarySearch::Library& library,
                  bool required = true);
  void ResolveFormat();
  bool Resolve();
  void CreateCodecs();
  void DestroyCodecs();

  // Module handles and where each came from, indexed by CodecModule.
  std::array<platform::Module, 5> modules_;
  std::array<std::string, 5> loadedFrom_;

  // Codec objects, in the order they are created: a video decoder for each
  // codec of kVideoCodecs that has one, in its order, then the audio ones.
  struct VideoDecoderSlot {
    VideoCodec codec;
    std::unique_ptr<BaseDecoder> decoder;
  };
  std::vector<VideoDecoderSlot> video_;
  std::unique_ptr<AacDecoder> aac_;
  std::unique_ptr<AacEncoder> aacEncoder_;

  CodecApi api_;
  FFmpegLock ffmpegLock_;
  bool loaded_ = false;
  bool ffmpegResolved_ = false;
  bool resolved_ = false;
};

}  // namespace velo::media
