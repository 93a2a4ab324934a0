# Packets per second through each video depacketizer's packet logic.
add_executable(rtp_depacketizer_bench rtp_depacketizer_bench.cpp)
target_link_libraries(rtp_depacketizer_bench PRIVATE velo_bench_main velo_bench_process velo_session)
