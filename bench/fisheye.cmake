# Dewarping speed beside ffmpeg's v360 filter (libavfilter, linked into the
# benchmark only; without its headers only our side is measured).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBAVFILTER IMPORTED_TARGET libavfilter libavutil)
add_executable(fisheye_bench ${CMAKE_CURRENT_LIST_DIR}/fisheye_bench.cpp)
target_link_libraries(fisheye_bench PRIVATE velo_bench_main FisheyeDllv2)
if(LIBAVFILTER_FOUND)
  target_link_libraries(fisheye_bench PRIVATE PkgConfig::LIBAVFILTER)
  target_compile_definitions(fisheye_bench PRIVATE VELO_HAVE_LIBAVFILTER=1)
else()
  target_compile_definitions(fisheye_bench PRIVATE VELO_HAVE_LIBAVFILTER=0)
endif()
