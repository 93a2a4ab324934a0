# The codec library binding, the video decoders and the AAC decoder. FFmpeg
# is loaded at run time: only its headers are used here, never its libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG_HEADERS REQUIRED libavcodec libavformat libavutil libswscale)

# The picture size in a stream's own headers (H.264 SPS, MPEG-4 video
# object layer, JPEG frame header) and the process's picture-memory budget:
# pure, no codec library behind them.
add_library(velo_media_pictures STATIC picture_budget.cpp picture_headers.cpp)
target_link_libraries(velo_media_pictures PUBLIC velo_common)

add_library(velo_media_codecs STATIC
  aac_decoder.cpp
  aac_encoder.cpp
  codec_library.cpp
  decoder_context.cpp
  mp4_file_muxer.cpp
  ffmpeg_lock.cpp
  picture_converter.cpp
  plane_resizer.cpp
  talk_pipeline.cpp
  video_decoders.cpp)
target_include_directories(velo_media_codecs PUBLIC ${FFMPEG_HEADERS_INCLUDE_DIRS})
target_link_libraries(velo_media_codecs PUBLIC velo_common velo_platform velo_media_audio velo_media_pictures)
