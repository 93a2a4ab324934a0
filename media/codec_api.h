#pragma once
// The table of FFmpeg functions the codec objects call, resolved by name from
// libraries loaded at run time. FFmpeg's headers give the declarations (so the
// pointer types always match the library we compiled against) but nothing of
// ours links FFmpeg: every call goes through a pointer in this table.
//
// The structures the decoders read directly (AVFrame, AVCodecContext) are laid
// out by the major versions below; the loader accepts only libraries of those
// major versions.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace velo::media {

struct CodecApi {
  // libavcodec
  decltype(&::avcodec_version) avcodec_version = nullptr;
  decltype(&::avcodec_find_decoder) avcodec_find_decoder = nullptr;
  decltype(&::avcodec_find_encoder) avcodec_find_encoder = nullptr;
  decltype(&::avcodec_alloc_context3) avcodec_alloc_context3 = nullptr;
  decltype(&::avcodec_open2) avcodec_open2 = nullptr;
  decltype(&::avcodec_free_context) avcodec_free_context = nullptr;
  decltype(&::avcodec_send_packet) avcodec_send_packet = nullptr;
  decltype(&::avcodec_receive_frame) avcodec_receive_frame = nullptr;
  decltype(&::avcodec_send_frame) avcodec_send_frame = nullptr;
  decltype(&::avcodec_receive_packet) avcodec_receive_packet = nullptr;
  decltype(&::avcodec_fill_audio_frame) avcodec_fill_audio_frame = nullptr;
  decltype(&::av_get_bits_per_sample) av_get_bits_per_sample = nullptr;
  decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
  decltype(&::av_packet_free) av_packet_free = nullptr;
  decltype(&::av_new_packet) av_new_packet = nullptr;
  decltype(&::av_packet_unref) av_packet_unref = nullptr;

  // libavutil
  decltype(&::avutil_version) avutil_version = nullptr;
  decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
  decltype(&::av_frame_free) av_frame_free = nullptr;
  decltype(&::av_frame_unref) av_frame_unref = nullptr;
  decltype(&::av_frame_move_ref) av_frame_move_ref = nullptr;
  decltype(&::av_free) av_free = nullptr;
  decltype(&::av_malloc) av_malloc = nullptr;
  decltype(&::av_mallocz) av_mallocz = nullptr;
  decltype(&::av_freep) av_freep = nullptr;
  decltype(&::av_image_alloc) av_image_alloc = nullptr;
  decltype(&::av_image_get_buffer_size) av_image_get_buffer_size = nullptr;
  decltype(&::av_pix_fmt_desc_get) av_pix_fmt_desc_get = nullptr;
  decltype(&::av_dict_get) av_dict_get = nullptr;
  decltype(&::av_dict_set) av_dict_set = nullptr;
  decltype(&::av_dict_free) av_dict_free = nullptr;
  decltype(&::av_log_set_level) av_log_set_level = nullptr;  // optional: the library's own log

  // libswscale
  decltype(&::swscale_version) swscale_version = nullptr;
  decltype(&::sws_freeContext) sws_freeContext = nullptr;
  decltype(&::sws_scale) sws_scale = nullptr;
  decltype(&::sws_getColorspaceDetails) sws_getColorspaceDetails = nullptr;
  decltype(&::sws_setColorspaceDetails) sws_setColorspaceDetails = nullptr;
  decltype(&::sws_getContext) sws_getContext = nullptr;

  // libavformat, for MP4 recordings only: optional, all null when the library
  // or one of these names is missing.
  decltype(&::avformat_version) avformat_version = nullptr;
  decltype(&::avformat_alloc_output_context2) avformat_alloc_output_context2 = nullptr;
  decltype(&::avformat_new_stream) avformat_new_stream = nullptr;
  decltype(&::avformat_write_header) avformat_write_header = nullptr;
  decltype(&::av_write_frame) av_write_frame = nullptr;
  decltype(&::av_write_trailer) av_write_trailer = nullptr;
  decltype(&::avformat_free_context) avformat_free_context = nullptr;
  decltype(&::avio_alloc_context) avio_alloc_context = nullptr;
  decltype(&::avio_context_free) avio_context_free = nullptr;
  decltype(&::avio_flush) avio_flush = nullptr;

  // Every libavformat name above and the libavutil ones the muxer also uses.
  bool CanMux() const {
    return avformat_alloc_output_context2 != nullptr && avformat_new_stream != nullptr &&
           avformat_write_header != nullptr && av_write_frame != nullptr && av_write_trailer != nullptr &&
           avformat_free_context != nullptr && avio_alloc_context != nullptr && avio_context_free != nullptr &&
           avio_flush != nullptr && av_malloc != nullptr && av_mallocz != nullptr && av_free != nullptr && av_freep != nullptr &&
           av_dict_set != nullptr && av_dict_free != nullptr && av_packet_alloc != nullptr &&
           av_new_packet != nullptr && av_packet_unref != nullptr && av_packet_free != nullptr;
  }
};

}  // namespace velo::media
