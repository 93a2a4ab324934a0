# The codec library binding and the video decoders. FFmpeg is loaded at run
# time: only its headers are used here, never its libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG_HEADERS REQUIRED libavcodec libavutil libswscale)

add_library(velo_media_codecs STATIC
  codec_library.cpp
  decoder_context.cpp
  ffmpeg_lock.cpp
  picture_converter.cpp
  video_decoders.cpp)
target_include_directories(velo_media_codecs PUBLIC ${FFMPEG_HEADERS_INCLUDE_DIRS})
target_link_libraries(velo_media_codecs PUBLIC velo_common velo_platform)
