#pragma once
// The video decoders of a camera session: H.264, MPEG-4 part 2 and JPEG. Each
// turns one encoded frame at a time into a picture the video window asks for,
// converted to 24-bit BGR bottom-up (picture_header.h) at the size it wants.
// Decoding and conversion are separate calls on separate threads: the
// receiving thread decodes, the window's render thread converts.
//
// Created (MakeVideoDecoder), opened and closed by the session's
// CodecLibrary, which hands them out by codec as BaseDecoders; they reach
// FFmpeg only through their copy of its function table.
//
// Picture sizes: before a frame goes to the codec library, the size its own
// headers announce (an H.264 SPS, an MPEG-4 video object layer, a JPEG frame
// header) is weighed by the decoder's PictureAdmission: past 8192 a side, or
// past what the process's picture-memory budget has left, the frame is
// dropped undecoded and PicturesRefused() turns true (the session then
// reports a stream it cannot show). A decoded picture of another size than
// the one admitted is weighed too, for headers that could not be read.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "common/lock.h"
#include "common/video_codec.h"
#include "media/codec_api.h"
#include "media/decoder_context.h"
#include "media/ffmpeg_lock.h"
#include "media/picture_budget.h"
#include "media/picture_converter.h"
#include "media/picture_header.h"
#include "media/picture_headers.h"
#include "platform/thread_annotations.h"

namespace velo::media {

// The common face of the video decoders: the decoding side for whoever
// receives the frames (a decode thread, or the window for a codec it decodes
// itself) and the picture side for the window. Which of them a codec uses, and
// on which thread, its VideoCodecDescriptor's decode site says.
class BaseDecoder {
 public:
  virtual ~BaseDecoder() = default;
  // Decodes one frame. Non-negative when a picture came out (the bytes the
  // library consumed, or 0 for JPEG), -1 when none did; `header` (optional)
  // gets the picture's size (size = w × h × 3).
  virtual int Decode(std::span<const uint8_t> frame, BitmapInfoHeader* header) {
    (void)frame;
    (void)header;
    return 0;
  }
  // As Decode; with `serialise`, the whole decode excludes conversions (asked
  // for a frame that changes the stream's parameter sets). A decoder that
  // always serialises ignores it.
  virtual int Decode(std::span<const uint8_t> frame, BitmapInfoHeader* header, bool serialise) {
    (void)serialise;
    return Decode(frame, header);
  }
  virtual bool Open() { return true; }
  // The size the next decoded picture will be drawn at, for a decoder that
  // can decode smaller than a picture's own size (JPEG: 1/2, 1/4 or 1/8 each
  // way, whichever leaves it still at least this large). A width or height of
  // 0 or less asks for the picture's own size (a snapshot, a stage that needs
  // every pixel). Taken by the next Decode; called on the thread that decodes.
  virtual void SetDrawnSize(int width, int height) {
    (void)width;
    (void)height;
  }
  // How many halvings the latest picture was decoded with (0: its own size).
  virtual int Reduction() { return 0; }
  // Closing goes through the non-virtual Release that the owning CodecLibrary
  // calls; this one does nothing and says so.
  virtual bool Close() { return false; }
  // A fresh codec context: the decoder forgets its reference pictures (a
  // decode thread starting, the window switching to the codec). False when
  // none could be opened.
  virtual bool Reopen() = 0;

  // Converts the latest picture into `buffer` (bottom-up, stride =
  // BgrStride(width)) at the target size; a width or height of zero or less
  // (-1 in practice) means the source size. `header` describes the result
  // (size = stride × height), or a picture of size 0 when there is none yet.
  // Returns the rows written; 0 when nothing was written (no picture yet, or
  // `buffer` smaller than the header's size, which then tells what it needs).
  virtual int GetPicture(std::span<uint8_t> buffer, BitmapInfoHeader* header, int targetWidth = -1,
                         int targetHeight = -1) = 0;
  // Converts the latest picture at the target size straight into the
  // caller's rows (PictureConverter::ConvertInto), only its `region` when
  // one is given (in the pixels of the picture's own size, as
  // GetPictureSize reports it). Returns the rows written, 0 when nothing was
  // (no picture yet, a bad target, a region that cannot be cut).
  virtual int GetPictureInto(const PixelTarget& target, int targetWidth, int targetHeight,
                             const PictureRegion* region = nullptr) = 0;
  // The size of the latest picture (0 × 0 before the first).
  virtual void GetPictureSize(int& width, int& height) = 0;
  // Drops the pictures and every buffer sized by them (see
  // TwoSlotDecoder::ReleasePictures).
  virtual void ReleasePictures() = 0;
  // A picture size of this session was refused (any thread).
  virtual bool PicturesRefused() const = 0;
  // The bytes of the picture budget this decoder's stream holds.
  virtual uint64_t PictureShare() const = 0;
};

// A decoder with two picture slots, so that decoding the next frame never
// waits for the conversion of the last one: the selector names the slot the
// next picture goes to, the other slot holds the latest picture.
//
// Threads: Decode (and Reopen) on the receiving thread; GetPicture and
// GetPictureSize on the render thread (any thread, serialised here); Open and
// Release by the owning CodecLibrary. Lock order: the serialising lock, then
// a slot's picture lock, then (MPEG-4 scaler rebuilds only) the FFmpegLock.
class TwoSlotDecoder : public BaseDecoder {
 public:
  ~TwoSlotDecoder() override;

  // Finds and opens the codec under the FFmpegLock. False when the codec
  // could not be opened; decodes then fail and the caller sees no pictures.
  bool Open() override;
  bool Reopen() override;
  // Closes and frees the codec context under the FFmpegLock.
  void Release();
  // Decodes a frame into the slot named by the selector (DecodeFrame);
  // without `serialise`, conversions of the other slot go on meanwhile.
  int Decode(std::span<const uint8_t> frame, BitmapInfoHeader* header) final { return DecodeFrame(frame, header); }
  int Decode(std::span<const uint8_t> frame, BitmapInfoHeader* header, bool serialise) final;
  // Drops the pictures and every buffer sized by them (slots, conversion
  // buffers, the codec's reference pictures) when a session has ended, so a
  // huge stream does not keep its memory while nothing plays, and gives the
  // stream's share of the picture budget back. The decoder stays usable: the
  // next decode starts afresh. Call with no decode running (the decoding
  // threads are gone); conversions on other threads wait.
  void ReleasePictures() override;
  bool PicturesRefused() const override { return admission_.Refused(); }
  uint64_t PictureShare() const override { return admission_.Share(); }

  // As BaseDecoder's; applies the process-wide deinterlace switch.
  int GetPicture(std::span<uint8_t> buffer, BitmapInfoHeader* header, int targetWidth = -1,
                 int targetHeight = -1) override;
  int GetPictureInto(const PixelTarget& target, int targetWidth, int targetHeight,
                     const PictureRegion* region = nullptr) override;
  void GetPictureSize(int& width, int& height) override;

  // For tests: which slot the next picture goes to (1 = A, 0 = B), and how
  // often the scaler was built.
  int Selector() const { return selector_.load(); }
  int ScalerRebuilds();

 protected:
  TwoSlotDecoder(const CodecApi& api, FFmpegLock lock, AVCodecID codecId, bool rebuildUnderFFmpegLock,
                 PictureBudget& budget, const char* name);

  // Decodes a frame into the slot named by the selector. Returns the bytes the
  // library consumed when a picture came out, else -1 (a decoder error, a
  // corrupt, empty or oversized frame, a picture size refused, or a decoder
  // still buffering). Only a picture flips the selector, so the latest slot
  // always holds the newest picture. `header` (optional) gets the picture's
  // size (size = w × h × 3).
  int DecodeFrame(std::span<const uint8_t> frame, BitmapInfoHeader* header);
  // The options the codec is opened with (null for none).
  virtual AVDictionary** OpenOptions() { return nullptr; }
  // Called with the size a frame announces before the frame reaches the
  // library (decoding thread): a decoder whose options depend on the size
  // reopens here, at the key frame that carries it.
  virtual void PrepareFor(PictureSize size) { (void)size; }
  // The largest picture size the frame's own headers announce; nullopt when
  // it carries none.
  virtual std::optional<PictureSize> AnnouncedSize(std::span<const uint8_t> frame) const = 0;

  CodecApi api_;
  FFmpegLock ffmpegLock_;
  DecoderContext session_;
  // Serialises conversions, and (H.264, on request) whole decodes against
  // them. No call made under it comes back for it.
  CLFXCriticalSection serialising_;

 private:
  struct Slot {
    CLFXCriticalSection pictureLock;
    AVFrame* frame VELO_GUARDED_BY(pictureLock) = nullptr;
    BitmapInfoHeader header VELO_GUARDED_BY(pictureLock);
  };

  // False when the frame must not reach the codec library: it announces a
  // size that is refused, or it follows such a size without announcing one
  // that fits (the library never saw the refused headers, so what follows
  // cannot make a picture of them anyway).
  bool AdmitFrame(const std::optional<PictureSize>& size);
  // False (the picture dropped) when a picture of a size not yet admitted is
  // refused.
  bool Publish(AVFrame* picture, BitmapInfoHeader* header);

  PictureAdmission admission_;
  bool refusing_ = false;  // the decoding thread's; reset by ReleasePictures
  Slot slots_[2];  // [1] is slot A, [0] slot B, so the selector indexes them
  std::atomic<int> selector_{1};
  PictureConverter converter_ VELO_GUARDED_BY(serialising_);
  const bool rebuildUnderFFmpegLock_;
};

// A decoder the library runs on as many threads as the machine suggests
// (H.264, H.265) where that pays, or on its caller's thread alone: while the
// process holds more of them than the machine has cores, and where the
// codec says its threads cost more than they save at the stream's size.
class ThreadedDecoder : public TwoSlotDecoder {
 public:
  ~ThreadedDecoder() override;

  // A fresh codec context (called whenever the decoding thread starts),
  // opened with a fresh options dictionary.
  bool Reopen() override;
  // The threads the open context decodes on (0 when closed).
  int ThreadCount() const { return session_.ThreadCount(); }

 protected:
  ThreadedDecoder(const CodecApi& api, FFmpegLock lock, AVCodecID codecId, PictureBudget& budget, const char* name);
  AVDictionary** OpenOptions() override;
  void PrepareFor(PictureSize size) override;
  // Whether the library's own threads pay for pictures of `size` (nullopt:
  // not known yet).
  virtual bool ThreadsPayAt(const std::optional<PictureSize>& size) const = 0;

 private:
  bool WantsThreads() const;

  AVDictionary* options_ = nullptr;
  // The latest size announced (0 × 0: none yet), and whether the open
  // context was given threads. Set on the decoding thread; read also where
  // pictures are released.
  std::atomic<int64_t> announcedWidth_{0};
  std::atomic<int64_t> announcedHeight_{0};
  std::atomic<bool> openedThreaded_{false};
};

class H264Decoder final : public ThreadedDecoder {
 public:
  H264Decoder(const CodecApi& api, FFmpegLock lock, PictureBudget& budget = PictureBudget::Process());

 protected:
  // The SPS units of the access unit.
  std::optional<PictureSize> AnnouncedSize(std::span<const uint8_t> frame) const override {
    return H264FramePictureSize(frame);
  }
  // A camera's H.264 is one slice a picture, which the library's threads
  // leave whole: they cost little, and split what has more slices.
  bool ThreadsPayAt(const std::optional<PictureSize>&) const override { return true; }
};

class H265Decoder final : public ThreadedDecoder {
 public:
  H265Decoder(const CodecApi& api, FFmpegLock lock, PictureBudget& budget = PictureBudget::Process());

 protected:
  // The SPS units of the access unit.
  std::optional<PictureSize> AnnouncedSize(std::span<const uint8_t> frame) const override {
    return H265FramePictureSize(frame);
  }
  // The library splits an H.265 picture over its threads by rows of coding
  // blocks (wavefronts) that wait on each other: up to 1920 × 1088 one core
  // decodes a camera's 30 pictures a second with a quarter to a third less
  // processor time per picture than the threads do. Larger pictures need the
  // cores to keep up.
  bool ThreadsPayAt(const std::optional<PictureSize>& size) const override {
    return size.has_value() && size->Area() > int64_t{1920} * 1088;
  }
};

class Mpeg4Decoder final : public TwoSlotDecoder {
 public:
  Mpeg4Decoder(const CodecApi& api, FFmpegLock lock, PictureBudget& budget = PictureBudget::Process());

 protected:
  // The video object layers in the frame (the configuration in front of an
  // intra picture).
  std::optional<PictureSize> AnnouncedSize(std::span<const uint8_t> frame) const override {
    return Mpeg4FramePictureSize(frame);
  }
};

// The JPEG decoder of the MJPEG stream and of JPEG over RTP: one picture, no
// slots. Threads: meant for one thread (the render thread decodes and
// converts, and its picture source alone tells it the drawn size); its lock
// keeps a stray second caller from corrupting it, and makes every decode
// exclude conversions.
//
// Decoding at the drawn size: given one (SetDrawnSize), a JPEG whose frame
// header announces a picture at least 2, 4 or 8 times larger each way is
// decoded at that fraction (FFmpeg's lowres), which skips most of the inverse
// transform and all of the larger picture's memory traffic. The context is
// reopened when the fraction changes (a window resized past a step, a
// snapshot), never per frame. Decode still reports the picture's own size; a
// JPEG that the library cannot reduce (lossless) is decoded at its own size,
// and the decoder stops trying until it is reopened.
class JpegDecoder final : public BaseDecoder {
 public:
  JpegDecoder(const CodecApi& api, FFmpegLock lock, PictureBudget& budget = PictureBudget::Process());
  ~JpegDecoder() override;
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  bool Open() override;
  // A fresh codec context (when the stream switches to JPEG).
  bool Reopen() override;
  void Release();
  // As TwoSlotDecoder::ReleasePictures.
  void ReleasePictures() override;
  bool PicturesRefused() const override { return admission_.Refused(); }
  uint64_t PictureShare() const override { return admission_.Share(); }

  // 0 when a picture came out (`header` gets its own size, w × h × 3, even
  // when it was decoded smaller), -1 for a
  // corrupt, truncated, empty or oversized frame, or one whose frame header
  // announces a size that is refused.
  int Decode(std::span<const uint8_t> frame, BitmapInfoHeader* header) override;
  using BaseDecoder::Decode;
  // As TwoSlotDecoder's, without deinterlacing.
  int GetPicture(std::span<uint8_t> buffer, BitmapInfoHeader* header, int targetWidth = -1,
                 int targetHeight = -1) override;
  // A region is cut from the picture as decoded: at 1/2, 1/4 or 1/8 its
  // edges are taken at that fraction.
  int GetPictureInto(const PixelTarget& target, int targetWidth, int targetHeight,
                     const PictureRegion* region = nullptr) override;
  void GetPictureSize(int& width, int& height) override;
  void SetDrawnSize(int width, int height) override;
  int Reduction() override;
  int ScalerRebuilds();

 private:
  // The halvings (0..3) that keep a picture of `own` size at least as large
  // as the drawn size.
  int ReductionFor(const PictureSize& own) const VELO_REQUIRES(decoderLock_);
  // Sends the frame and keeps the last picture that comes out; false when
  // none did.
  bool DecodeLocked(std::span<const uint8_t> frame, std::optional<PictureSize> own) VELO_REQUIRES(decoderLock_);
  // Reopens the context when it decodes at another fraction than `shift`.
  void UseLowres(int shift) VELO_REQUIRES(decoderLock_);

  CodecApi api_;
  FFmpegLock ffmpegLock_;
  CLFXCriticalSection decoderLock_;
  PictureAdmission admission_;
  DecoderContext session_ VELO_GUARDED_BY(decoderLock_);
  AVFrame* frame_ VELO_GUARDED_BY(decoderLock_) = nullptr;
  BitmapInfoHeader header_ VELO_GUARDED_BY(decoderLock_);
  PictureConverter converter_ VELO_GUARDED_BY(decoderLock_);
  int drawnWidth_ VELO_GUARDED_BY(decoderLock_) = 0;
  int drawnHeight_ VELO_GUARDED_BY(decoderLock_) = 0;
  // The halvings of the picture in frame_.
  int reduction_ VELO_GUARDED_BY(decoderLock_) = 0;
  // A reduced decode failed where a full one worked: no more tries until
  // the context is reopened for a new stream.
  bool reduceRefused_ VELO_GUARDED_BY(decoderLock_) = false;
};

// The decoder of `codec` (not yet opened); null for a codec without one.
std::unique_ptr<BaseDecoder> MakeVideoDecoder(VideoCodec codec, const CodecApi& api, FFmpegLock lock,
                                              PictureBudget& budget = PictureBudget::Process());

// True when `frame` starts with a JPEG start-of-image marker and ends with an
// end-of-image marker (up to a few bytes of trailing padding allowed). A
// truncated JPEG still decodes to a picture whose lower part is garbage; this
// is how such a frame is dropped instead.
bool IsCompleteJpeg(std::span<const uint8_t> frame);

}  // namespace velo::media
