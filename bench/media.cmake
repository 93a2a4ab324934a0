# Our audio decoders beside FFmpeg's for the same codecs, in real-time factor.
# libavcodec is linked here only, never by the product.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELO_BENCH_AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
add_executable(audio_codec_bench media_codec_bench.cpp)
target_link_libraries(audio_codec_bench PRIVATE velo_bench_main velo_media_audio PkgConfig::VELO_BENCH_AVCODEC)

# AAC: our AacDecoder over the run-time binding (".../ours") beside libavcodec's
# decoder called directly (".../peer"); the ADTS input is made by ffmpeg.
add_executable(aac_decoder_bench aac_decoder_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/media/audio_fixtures.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/process.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/process_portable.cpp ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/loopback.cpp)
target_link_libraries(aac_decoder_bench PRIVATE velo_bench_main velo_media_codecs PkgConfig::VELO_BENCH_AVCODEC)
target_compile_definitions(aac_decoder_bench PRIVATE VELO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

# Talk-back: our per-buffer pipeline (level, decimation, encoder; AAC through
# the run-time binding) beside libavcodec's encoder for the same codec.
add_executable(talk_pipeline_bench talk_pipeline_bench.cpp)
target_link_libraries(talk_pipeline_bench PRIVATE velo_bench_main velo_media_codecs PkgConfig::VELO_BENCH_AVCODEC)
