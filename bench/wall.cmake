# A camera wall: velo-host's grid of 1 to 64 cameras on 640x360 sessions of
# GStreamer's RTSP server, beside as many ffmpeg processes on the same streams
# (CPU seconds and memory per camera).
if(TARGET velo-host AND TARGET veloactivex)
  add_executable(wall_bench wall_bench.cpp ${PROJECT_SOURCE_DIR}/tests/support/process.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/process_portable.cpp ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/loopback.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/rtsp_camera.cpp)
  target_compile_definitions(wall_bench PRIVATE
    VELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELO_HOST_EXE="$<TARGET_FILE:velo-host>"
    VELO_BUILD_REGISTRY="${VELO_BUILD_REGISTRY}")
  target_link_libraries(wall_bench PRIVATE velo_bench_main velo_bench_process velo_platform)
  add_dependencies(wall_bench velo-host veloactivex velo_register_control)
endif()
