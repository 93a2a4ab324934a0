# Our audio decoders beside FFmpeg's for the same codecs, in real-time factor.
# libavcodec is linked here only, never by the product.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELO_BENCH_AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
add_executable(audio_codec_bench media_codec_bench.cpp)
target_link_libraries(audio_codec_bench PRIVATE velo_bench_main velo_media_audio PkgConfig::VELO_BENCH_AVCODEC)
