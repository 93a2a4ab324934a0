# The codec library binding, the video decoders and the AAC decoder. FFmpeg
# is loaded at run time: only its headers are used here, never its libraries.
if(WIN32)
  # The headers of the DLLs built for Windows (their prefix is on the find
  # root path). libavformat is not built for Windows: its headers come from
  # FFmpeg's source (VELO_FFMPEG_FORMAT_HEADERS), so that the function table
  # is the same on both systems; no DLL answers to it, and MP4 recordings are
  # refused there as on a system without libavformat.
  find_path(VELO_FFMPEG_INCLUDE_DIR libavcodec/avcodec.h REQUIRED)
  find_path(VELO_FFMPEG_FORMAT_INCLUDE_DIR libavformat/avformat.h REQUIRED
            PATHS ${VELO_FFMPEG_FORMAT_HEADERS} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  set(FFMPEG_HEADERS_INCLUDE_DIRS ${VELO_FFMPEG_INCLUDE_DIR} ${VELO_FFMPEG_FORMAT_INCLUDE_DIR})
  set(velo_library_files library_files_win32.cpp)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(FFMPEG_HEADERS REQUIRED libavcodec libavformat libavutil libswscale)
  set(velo_library_files library_files.cpp)
endif()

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
  ${velo_library_files}
  mp4_file_muxer.cpp
  ffmpeg_lock.cpp
  picture_converter.cpp
  plane_resizer.cpp
  talk_pipeline.cpp
  video_decoders.cpp)
# Warnings inside FFmpeg's own headers are not ours to mend.
target_include_directories(velo_media_codecs SYSTEM PUBLIC ${FFMPEG_HEADERS_INCLUDE_DIRS})
target_link_libraries(velo_media_codecs PUBLIC velo_common velo_platform velo_media_audio velo_media_pictures)
