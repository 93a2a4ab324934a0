# The live RTSP path end to end: velo-host playing 720p30 and 1080p30 H.264
# and 720p30 H.265 over TCP from GStreamer's RTSP server, beside ffmpeg and a
# GStreamer pipeline on the same stream (CPU seconds and peak memory per
# process).
if(TARGET velo-host AND TARGET veloactivex)
  add_executable(rtsp_e2e_bench rtsp_e2e_bench.cpp ${PROJECT_SOURCE_DIR}/tests/support/process.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/process_portable.cpp ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/loopback.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/rtsp_camera.cpp)
  target_compile_definitions(rtsp_e2e_bench PRIVATE
    VELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELO_HOST_EXE="$<TARGET_FILE:velo-host>"
    VELO_BUILD_REGISTRY="${VELO_BUILD_REGISTRY}")
  target_link_libraries(rtsp_e2e_bench PRIVATE velo_bench_main velo_bench_process velo_platform)
  add_dependencies(rtsp_e2e_bench velo-host veloactivex velo_register_control)
endif()
