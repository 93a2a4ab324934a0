# The AVI writer beside ffmpeg's AVI muxer on the same frames.
add_executable(avi_bench record_avi_bench.cpp)
target_link_libraries(avi_bench PRIVATE velo_bench_main velo_record)
