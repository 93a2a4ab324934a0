# Decode plus conversion to BGR per frame through our run-time binding
# (".../ours") beside libavcodec and libswscale linked directly (".../peer").
# The frames are made by ffmpeg with the decoder tests' helpers.
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG_LINKED REQUIRED libavcodec libavutil libswscale)
add_executable(codec_bench codec_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/codecs/encoded_frames.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/process.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/process_portable.cpp ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/loopback.cpp)
target_compile_definitions(codec_bench PRIVATE VELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_include_directories(codec_bench PRIVATE ${FFMPEG_LINKED_INCLUDE_DIRS})
target_link_libraries(codec_bench PRIVATE velo_bench_main velo_media_codecs ${FFMPEG_LINKED_LIBRARIES})
