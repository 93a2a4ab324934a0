#include "media/video_decoders.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "common/lock.h"
#include "common/process_switches.h"

namespace velo::media {

// --- TwoSlotDecoder ---

TwoSlotDecoder::TwoSlotDecoder(const CodecApi& api, FFmpegLock lock, AVCodecID codecId, bool rebuildUnderFFmpegLock,
                               PictureBudget& budget, const char* name)
    : api_(api),
      ffmpegLock_(lock),
      session_(api_, lock, codecId),
      admission_(budget, kTwoSlotDecoderPictures, name),
      converter_(api_),
      rebuildUnderFFmpegLock_(rebuildUnderFFmpegLock) {}

TwoSlotDecoder::~TwoSlotDecoder() {
  Release();
  for (Slot& slot : slots_) {
    CLFXAutoLock hold(slot.pictureLock);
    if (slot.frame != nullptr) api_.av_frame_free(&slot.frame);
  }
}

bool TwoSlotDecoder::Open() {
  // Slot A's frame, then slot B's.
  for (int index : {1, 0}) {
    Slot& slot = slots_[index];
    CLFXAutoLock hold(slot.pictureLock);
    if (slot.frame == nullptr) slot.frame = api_.av_frame_alloc();
  }
  return session_.Open(OpenOptions());
}

bool TwoSlotDecoder::Reopen() { return session_.Reopen(OpenOptions()); }

void TwoSlotDecoder::Release() { session_.Close(); }

int TwoSlotDecoder::Decode(std::span<const uint8_t> frame, BitmapInfoHeader* header, bool serialise) {
  if (!serialise) return DecodeFrame(frame, header);
  CLFXAutoLock serial(serialising_);
  return DecodeFrame(frame, header);
}

void TwoSlotDecoder::ReleasePictures() {
  {
    CLFXAutoLock serial(serialising_);
    for (Slot& slot : slots_) {
      CLFXAutoLock hold(slot.pictureLock);
      if (slot.frame != nullptr) api_.av_frame_unref(slot.frame);
      slot.header = MakeBgrHeader(0, 0, 0);
    }
    if (rebuildUnderFFmpegLock_) {
      FFmpegLockGuard codecs(ffmpegLock_);
      converter_.Release();
    } else {
      converter_.Release();
    }
  }
  // A fresh context lets go of the reference pictures and the frame pool.
  session_.Reopen(OpenOptions());
  // The stream's share of the picture budget goes with its pictures.
  admission_.Release();
  refusing_ = false;
}

bool TwoSlotDecoder::AdmitFrame(const std::optional<PictureSize>& size) {
  if (!size) return !refusing_;
  switch (admission_.Admit(size->width, size->height)) {
    case PictureAdmission::Verdict::kAdmitted:
      refusing_ = false;
      return true;
    case PictureAdmission::Verdict::kTooLarge:
    case PictureAdmission::Verdict::kOverBudget:
      refusing_ = true;
      return false;
    case PictureAdmission::Verdict::kUnknown:
      break;
  }
  return !refusing_;
}

int TwoSlotDecoder::DecodeFrame(std::span<const uint8_t> frame, BitmapInfoHeader* header) {
  const std::optional<PictureSize> size = AnnouncedSize(frame);
  if (!AdmitFrame(size)) return -1;
  if (size) PrepareFor(*size);
  if (!session_.Send(frame)) return -1;
  bool gotPicture = false;
  // Normally one picture per frame; should the decoder hand out more, each is
  // published in turn and the newest ends up as the latest.
  while (AVFrame* picture = session_.Receive()) {
    gotPicture = Publish(picture, header) || gotPicture;
  }
  return gotPicture ? static_cast<int>(frame.size()) : -1;
}

bool TwoSlotDecoder::Publish(AVFrame* picture, BitmapInfoHeader* header) {
  if (admission_.Admit(picture->width, picture->height) != PictureAdmission::Verdict::kAdmitted) {
    // Headers we could not read let the library decode a size that is now
    // refused: the picture goes, and so does what follows until a size that
    // fits is announced.
    api_.av_frame_unref(picture);
    refusing_ = true;
    return false;
  }
  Slot& slot = slots_[selector_.load() & 1];
  {
    CLFXAutoLock hold(slot.pictureLock);
    if (slot.frame == nullptr) {
      api_.av_frame_unref(picture);
      return false;
    }
    // The slot keeps a reference to the decoder's buffer; the decoder never
    // writes into a buffer that is still referenced, so the pixels stay valid
    // until the next picture replaces this one.
    api_.av_frame_unref(slot.frame);
    api_.av_frame_move_ref(slot.frame, picture);
    slot.header = MakeBgrHeader(slot.frame->width, slot.frame->height,
                                static_cast<size_t>(slot.frame->width) * slot.frame->height * 3);
    if (header != nullptr) *header = slot.header;
  }
  selector_.fetch_xor(1);
  return true;
}

int TwoSlotDecoder::GetPicture(std::span<uint8_t> buffer, BitmapInfoHeader* header, int targetWidth,
                               int targetHeight) {
  BitmapInfoHeader scratch;
  BitmapInfoHeader& out = header != nullptr ? *header : scratch;
  CLFXAutoLock serial(serialising_);
  Slot& slot = slots_[(selector_.load() ^ 1) & 1];
  CLFXAutoLock hold(slot.pictureLock);
  if (slot.frame == nullptr || slot.frame->data[0] == nullptr) {
    out = MakeBgrHeader(0, 0, 0);
    return 0;
  }
  // H.264 rebuilds under its serialising lock (held here); MPEG-4 under the
  // process-wide lock, as the codec open and close calls.
  FFmpegLock* rebuildLock = rebuildUnderFFmpegLock_ ? &ffmpegLock_ : nullptr;
  const bool deinterlace = DeinterlaceSwitch().load(std::memory_order_relaxed);
  return converter_.Convert(*slot.frame, deinterlace, targetWidth, targetHeight, rebuildLock, buffer, out);
}

int TwoSlotDecoder::GetPictureInto(const PixelTarget& target, int targetWidth, int targetHeight,
                                   const PictureRegion* region) {
  CLFXAutoLock serial(serialising_);
  Slot& slot = slots_[(selector_.load() ^ 1) & 1];
  CLFXAutoLock hold(slot.pictureLock);
  if (slot.frame == nullptr || slot.frame->data[0] == nullptr) return 0;
  FFmpegLock* rebuildLock = rebuildUnderFFmpegLock_ ? &ffmpegLock_ : nullptr;
  const bool deinterlace = DeinterlaceSwitch().load(std::memory_order_relaxed);
  return converter_.ConvertInto(*slot.frame, deinterlace, targetWidth, targetHeight, rebuildLock, target, region);
}

void TwoSlotDecoder::GetPictureSize(int& width, int& height) {
  Slot& slot = slots_[(selector_.load() ^ 1) & 1];
  CLFXAutoLock hold(slot.pictureLock);
  width = slot.header.biWidth;
  height = slot.header.biHeight;
}

int TwoSlotDecoder::ScalerRebuilds() {
  CLFXAutoLock serial(serialising_);
  return converter_.RebuildCount();
}

// --- ThreadedDecoder, H264Decoder, H265Decoder ---

namespace {

// The threaded decoders of the process (one of each kind per camera).
std::atomic<int> threadedDecoders{0};

}  // namespace

ThreadedDecoder::ThreadedDecoder(const CodecApi& api, FFmpegLock lock, AVCodecID codecId, PictureBudget& budget,
                                 const char* name)
    : TwoSlotDecoder(api, lock, codecId, /*rebuildUnderFFmpegLock=*/false, budget, name) {
  threadedDecoders.fetch_add(1);
}

ThreadedDecoder::~ThreadedDecoder() {
  Release();
  if (options_ != nullptr) api_.av_dict_free(&options_);
  threadedDecoders.fetch_sub(1);
}

bool ThreadedDecoder::WantsThreads() const {
  // Once there are more decoders than cores (a wall), each camera's own
  // decoding thread keeps a core busy already, and a pool per decoder would
  // only add threads (three per camera on two cores) and a hand-off to them
  // for every picture.
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  if (threadedDecoders.load() > cores) return false;
  const PictureSize size{announcedWidth_.load(), announcedHeight_.load()};
  return ThreadsPayAt(size.width > 0 && size.height > 0 ? std::optional<PictureSize>(size) : std::nullopt);
}

AVDictionary** ThreadedDecoder::OpenOptions() {
  const bool threaded = WantsThreads();
  openedThreaded_.store(threaded);
  if (api_.av_dict_get(options_, "threads", nullptr, 0) == nullptr) {
    api_.av_dict_set(&options_, "threads", threaded ? "auto" : "1", 0);
  }
  return &options_;
}

void ThreadedDecoder::PrepareFor(PictureSize size) {
  announcedWidth_.store(size.width);
  announcedHeight_.store(size.height);
  // The frame announcing the size is a key frame: a fresh context loses
  // nothing the pictures after it need.
  if (WantsThreads() != openedThreaded_.load()) Reopen();
}

bool ThreadedDecoder::Reopen() {
  // The dictionary is per opening: the library consumed what it used.
  if (options_ != nullptr) api_.av_dict_free(&options_);
  return TwoSlotDecoder::Reopen();
}

H264Decoder::H264Decoder(const CodecApi& api, FFmpegLock lock, PictureBudget& budget)
    : ThreadedDecoder(api, lock, AV_CODEC_ID_H264, budget, "H.264") {}

H265Decoder::H265Decoder(const CodecApi& api, FFmpegLock lock, PictureBudget& budget)
    : ThreadedDecoder(api, lock, AV_CODEC_ID_HEVC, budget, "H.265") {}

// --- Mpeg4Decoder ---

Mpeg4Decoder::Mpeg4Decoder(const CodecApi& api, FFmpegLock lock, PictureBudget& budget)
    : TwoSlotDecoder(api, lock, AV_CODEC_ID_MPEG4, /*rebuildUnderFFmpegLock=*/true, budget, "MPEG-4") {}

// --- JpegDecoder ---

JpegDecoder::JpegDecoder(const CodecApi& api, FFmpegLock lock, PictureBudget& budget)
    : api_(api),
      ffmpegLock_(lock),
      admission_(budget, kJpegDecoderPictures, "JPEG"),
      session_(api_, lock, AV_CODEC_ID_MJPEG),
      converter_(api_) {}

JpegDecoder::~JpegDecoder() {
  CLFXAutoLock hold(decoderLock_);
  session_.Close();
  if (frame_ != nullptr) api_.av_frame_free(&frame_);
}

bool JpegDecoder::Open() {
  CLFXAutoLock hold(decoderLock_);
  if (frame_ == nullptr) frame_ = api_.av_frame_alloc();
  return session_.Open(nullptr);
}

bool JpegDecoder::Reopen() {
  CLFXAutoLock hold(decoderLock_);
  reduceRefused_ = false;
  return session_.Reopen(nullptr);
}

void JpegDecoder::Release() {
  CLFXAutoLock hold(decoderLock_);
  session_.Close();
}

void JpegDecoder::ReleasePictures() {
  CLFXAutoLock hold(decoderLock_);
  if (frame_ != nullptr) api_.av_frame_unref(frame_);
  header_ = MakeBgrHeader(0, 0, 0);
  reduction_ = 0;
  reduceRefused_ = false;
  {
    FFmpegLockGuard codecs(ffmpegLock_);
    converter_.Release();
  }
  session_.Reopen(nullptr);
  admission_.Release();
}

void JpegDecoder::SetDrawnSize(int width, int height) {
  CLFXAutoLock hold(decoderLock_);
  drawnWidth_ = width;
  drawnHeight_ = height;
}

int JpegDecoder::Reduction() {
  CLFXAutoLock hold(decoderLock_);
  return reduction_;
}

int JpegDecoder::ReductionFor(const PictureSize& own) const {
  if (drawnWidth_ <= 0 || drawnHeight_ <= 0 || reduceRefused_) return 0;
  int shift = 0;
  while (shift < 3 && (static_cast<int64_t>(drawnWidth_) << (shift + 1)) <= own.width &&
         (static_cast<int64_t>(drawnHeight_) << (shift + 1)) <= own.height) {
    ++shift;
  }
  return shift;
}

void JpegDecoder::UseLowres(int shift) {
  if (session_.Lowres() == shift) return;
  session_.SetLowres(shift);
  session_.Reopen(nullptr);
}

bool JpegDecoder::DecodeLocked(std::span<const uint8_t> frame, std::optional<PictureSize> own) {
  if (frame_ == nullptr || !session_.Send(frame)) return false;
  const int shift = session_.Lowres();
  // The decoder has nothing more for this frame once it hands out no more;
  // draining it lets the next Send find it ready for input. The last picture
  // of a size admitted is kept (a frame header that could not be read let
  // the library decode a size that is weighed only now). A reduced picture
  // of the announced size was weighed at that size already.
  bool gotPicture = false;
  while (AVFrame* picture = session_.Receive()) {
    const auto reduced = [shift](int64_t side) { return (side + (1 << shift) - 1) >> shift; };
    const bool announcedReduced =
        shift > 0 && own && picture->width == reduced(own->width) && picture->height == reduced(own->height);
    if (!announcedReduced &&
        admission_.Admit(picture->width, picture->height) != PictureAdmission::Verdict::kAdmitted) {
      api_.av_frame_unref(picture);
      continue;
    }
    api_.av_frame_unref(frame_);
    api_.av_frame_move_ref(frame_, picture);
    reduction_ = announcedReduced ? shift : 0;
    gotPicture = true;
  }
  return gotPicture;
}

int JpegDecoder::Decode(std::span<const uint8_t> frame, BitmapInfoHeader* header) {
  if (!IsCompleteJpeg(frame)) return -1;
  CLFXAutoLock hold(decoderLock_);
  // Every JPEG names its size in its frame header: one refused never reaches
  // the library.
  const std::optional<PictureSize> own = JpegPictureSize(frame);
  if (own) {
    const PictureAdmission::Verdict verdict = admission_.Admit(own->width, own->height);
    if (verdict == PictureAdmission::Verdict::kTooLarge || verdict == PictureAdmission::Verdict::kOverBudget) {
      return -1;
    }
  }
  // Without an announced size there is nothing to weigh a fraction against.
  UseLowres(own ? ReductionFor(*own) : 0);
  bool decoded = DecodeLocked(frame, own);
  if (!decoded && session_.Lowres() > 0) {
    // Some JPEGs cannot be decoded reduced (lossless ones): this one at its
    // own size, and the stream's later ones as well.
    UseLowres(0);
    decoded = DecodeLocked(frame, own);
    reduceRefused_ = decoded;
  }
  if (!decoded) return -1;
  // The picture's own size, whatever fraction it was decoded at.
  const int width = reduction_ > 0 ? static_cast<int>(own->width) : frame_->width;
  const int height = reduction_ > 0 ? static_cast<int>(own->height) : frame_->height;
  header_ = MakeBgrHeader(width, height, static_cast<size_t>(width) * height * 3);
  if (header != nullptr) *header = header_;
  return 0;
}

int JpegDecoder::GetPicture(std::span<uint8_t> buffer, BitmapInfoHeader* header, int targetWidth,
                            int targetHeight) {
  BitmapInfoHeader scratch;
  BitmapInfoHeader& out = header != nullptr ? *header : scratch;
  CLFXAutoLock hold(decoderLock_);
  if (frame_ == nullptr || frame_->data[0] == nullptr) {
    out = MakeBgrHeader(0, 0, 0);
    return 0;
  }
  return converter_.Convert(*frame_, /*deinterlace=*/false, targetWidth, targetHeight, &ffmpegLock_, buffer, out);
}

int JpegDecoder::GetPictureInto(const PixelTarget& target, int targetWidth, int targetHeight,
                                const PictureRegion* region) {
  CLFXAutoLock hold(decoderLock_);
  if (frame_ == nullptr || frame_->data[0] == nullptr) return 0;
  if (region == nullptr) {
    return converter_.ConvertInto(*frame_, /*deinterlace=*/false, targetWidth, targetHeight, &ffmpegLock_, target);
  }
  // The region's edges at the fraction the picture was decoded at (the
  // picture as decoded is its own size divided and rounded up, so a region
  // inside the one is inside the other).
  const int shift = reduction_;
  const auto down = [shift](int at) { return at >> shift; };
  const auto up = [shift](int at) { return static_cast<int>((int64_t{at} + (1 << shift) - 1) >> shift); };
  const int left = down(region->left);
  const int top = down(region->top);
  const PictureRegion reduced{left, top, up(region->left + region->width) - left,
                              up(region->top + region->height) - top};
  return converter_.ConvertInto(*frame_, /*deinterlace=*/false, targetWidth, targetHeight, &ffmpegLock_, target,
                                &reduced);
}

void JpegDecoder::GetPictureSize(int& width, int& height) {
  CLFXAutoLock hold(decoderLock_);
  width = header_.biWidth;
  height = header_.biHeight;
}

int JpegDecoder::ScalerRebuilds() {
  CLFXAutoLock hold(decoderLock_);
  return converter_.RebuildCount();
}

// --- by codec ---

std::unique_ptr<BaseDecoder> MakeVideoDecoder(VideoCodec codec, const CodecApi& api, FFmpegLock lock,
                                              PictureBudget& budget) {
  switch (codec) {
    case VideoCodec::kMpeg4: return std::make_unique<Mpeg4Decoder>(api, lock, budget);
    case VideoCodec::kJpeg: return std::make_unique<JpegDecoder>(api, lock, budget);
    case VideoCodec::kH264: return std::make_unique<H264Decoder>(api, lock, budget);
    case VideoCodec::kH265: return std::make_unique<H265Decoder>(api, lock, budget);
    case VideoCodec::kNone: break;
  }
  return nullptr;
}

bool IsCompleteJpeg(std::span<const uint8_t> frame) {
  if (frame.size() < 4 || frame[0] != 0xFF || frame[1] != 0xD8) return false;
  // Cameras and multipart servers leave line breaks or zero padding (of any
  // length) behind the end-of-image marker, and now and then a few bytes of
  // something else.
  size_t end = frame.size();
  while (end > 2 && (frame[end - 1] == 0x00 || frame[end - 1] == '\r' || frame[end - 1] == '\n' ||
                     frame[end - 1] == ' ')) {
    --end;
  }
  if (end < 4) return false;  // nothing between the start and the padding
  constexpr size_t kTrailingSlack = 32;
  const size_t lowest = end > kTrailingSlack + 4 ? end - 2 - kTrailingSlack : 2;
  for (size_t i = end - 2;; --i) {
    if (frame[i] == 0xFF && frame[i + 1] == 0xD9) return true;
    if (i <= lowest) return false;
  }
}

}  // namespace velo::media
