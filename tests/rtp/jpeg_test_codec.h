#pragma once
// libjpeg as the reference encoder and decoder of the JPEG test frames
// (jpeg_test_frames.h): files at a chosen quality, sampling and restart
// interval, and the pixels they decode to.

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <span>

#include "tests/rtp/jpeg_test_frames.h"

namespace velo::test {

struct EncodeOptions {
  int quality = 50;
  bool yuv420 = true;  // else 4:2:2
  int restartRows = 0;
};

inline Bytes EncodeJpeg(const Bytes& rgb, int width, int height, const EncodeOptions& options) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  cinfo.comp_info[0].h_samp_factor = 2;
  cinfo.comp_info[0].v_samp_factor = options.yuv420 ? 2 : 1;
  cinfo.restart_in_rows = options.restartRows;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<size_t>(cinfo.next_scanline) * width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes file(out, out + size);
  std::free(out);
  jpeg_destroy_compress(&cinfo);
  return file;
}

// libjpeg's error exit ends the process; a corrupt file here is a test
// failure anyway, so the default handler is kept and only good files decode.
inline Bytes DecodeJpeg(std::span<const uint8_t> file, int& width, int& height) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  width = static_cast<int>(cinfo.output_width);
  height = static_cast<int>(cinfo.output_height);
  Bytes rgb(static_cast<size_t>(width) * height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgb.data() + static_cast<size_t>(cinfo.output_scanline) * width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return rgb;
}

inline void ExpectSamePicture(const Bytes& original, const Bytes& rebuilt) {
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  const Bytes a = DecodeJpeg(original, w1, h1);
  const Bytes b = DecodeJpeg(rebuilt, w2, h2);
  ASSERT_EQ(w1, w2);
  ASSERT_EQ(h1, h2);
  EXPECT_TRUE(a == b) << "the rebuilt file decodes to other pixels";
}

}  // namespace velo::test
