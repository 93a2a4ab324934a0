# The per-frame stretch-draw beside libswscale's bilinear scaler on the same
# pictures. FFmpeg is linked here only, never by the product.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELO_BENCH_SWSCALE REQUIRED IMPORTED_TARGET libswscale libavutil)
add_executable(ui_bench ui_stretch_bench.cpp)
target_link_libraries(ui_bench PRIVATE velo_bench_main velo_ui PkgConfig::VELO_BENCH_SWSCALE)
