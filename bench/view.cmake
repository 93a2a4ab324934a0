# The MJPEG live path per frame (parse, decode, convert at window size, draw)
# beside ffmpeg decoding the same captured stream to BGR, and the resident
# memory of velo-host showing a live MJPEG stream. FFmpeg is loaded at run
# time as the product does; the ffmpeg command-line tool is the peer.
add_executable(mjpeg_path_bench view_mjpeg_bench.cpp ${PROJECT_SOURCE_DIR}/tests/support/process.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/process_portable.cpp ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/loopback.cpp)
target_compile_definitions(mjpeg_path_bench PRIVATE VELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(mjpeg_path_bench PRIVATE velo_bench_main velo_view)
if(TARGET velo-host AND TARGET veloactivex)
  target_compile_definitions(mjpeg_path_bench PRIVATE
    VELO_HOST_EXE="$<TARGET_FILE:velo-host>"
    VELO_BUILD_REGISTRY="${VELO_BUILD_REGISTRY}")
  add_dependencies(mjpeg_path_bench velo-host veloactivex velo_register_control)
endif()

# How long after the camera sends a picture the host's window shows it: a
# camera of the benchmark's own switching pictures, velo-host watching its
# window from a page.
if(TARGET velo-host AND TARGET veloactivex)
  add_executable(view_latency_bench view_latency_bench.cpp ${PROJECT_SOURCE_DIR}/tests/support/process.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/process_portable.cpp ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/loopback.cpp
    ${PROJECT_SOURCE_DIR}/tests/host/host_run.cpp)
  target_compile_definitions(view_latency_bench PRIVATE VELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELO_HOST_EXE="$<TARGET_FILE:velo-host>"
    VELO_BUILD_REGISTRY="${VELO_BUILD_REGISTRY}")
  target_link_libraries(view_latency_bench PRIVATE velo_bench_main velo_platform)
  add_dependencies(view_latency_bench velo-host veloactivex velo_register_control)
endif()

# The overlays per 1920x1080 frame (the client masks' blend, 32 blocks drawn)
# beside that frame's conversion to BGR (the decoders' picture converter over
# the run-time FFmpeg binding).
add_executable(overlay_bench overlay_bench.cpp)
target_link_libraries(overlay_bench PRIVATE velo_bench_main velo_view velo_overlay velo_media_codecs)

# An MJPEG camera of 1280x720 shown by velo-host in a 640x360 window (and at
# its own size) beside ffmpeg decoding the same stream: CPU seconds, peak
# memory and frames per process.
if(TARGET velo-host AND TARGET veloactivex)
  add_executable(mjpeg_window_bench mjpeg_window_bench.cpp ${PROJECT_SOURCE_DIR}/tests/support/process.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/process_portable.cpp ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/loopback.cpp)
  target_compile_definitions(mjpeg_window_bench PRIVATE
    VELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELO_HOST_EXE="$<TARGET_FILE:velo-host>"
    VELO_BUILD_REGISTRY="${VELO_BUILD_REGISTRY}")
  target_link_libraries(mjpeg_window_bench PRIVATE velo_bench_main velo_bench_process velo_platform)
  add_dependencies(mjpeg_window_bench velo-host veloactivex velo_register_control)
endif()
