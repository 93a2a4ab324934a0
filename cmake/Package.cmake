# `cmake --install` and the Debian package (`cmake --build build --target
# package`, or cpack in the build folder): velo-host, the platform layer's
# shared libraries, the control library and the fisheye library beside it,
# where the control looks for it. Nothing else is installed: no tests,
# benchmarks or static parts.
#
# The package installs under /usr whatever CMAKE_INSTALL_PREFIX the build
# tree was configured with; nothing installed depends on the prefix (the
# control finds its fisheye library in its own folder, velo-host finds the
# control through the registry, and the machine's registry has one fixed
# place). Its maintainer scripts register the control in the machine's
# registry after installation, unregister it before removal, and delete the
# registry once nothing is left in it.
include(GNUInstallDirs)

set(VELO_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/velo)

# velo-host and the control share the platform layer's two shared libraries
# (one desktop, one set of process-wide services); all of ours live in one
# private folder, found through RUNPATH relative to each file, so nothing
# needs LD_LIBRARY_PATH or the system's library folders. The fisheye library
# is loaded from the control library's folder, so the two always go together.
file(RELATIVE_PATH velo_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${VELO_INSTALL_LIBDIR})
set_target_properties(velo-host PROPERTIES INSTALL_RPATH "$ORIGIN/${velo_bin_to_lib}")
set_target_properties(velo_platform velo_ui veloactivex FisheyeDllv2 PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS velo-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS velo_platform velo_ui veloactivex FisheyeDllv2 LIBRARY DESTINATION ${VELO_INSTALL_LIBDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Velo maintainers <velo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live-view control for network IP cameras, with its page-script container")
set(CPACK_PACKAGE_DESCRIPTION
    "The control shows RTSP and MJPEG cameras (H.264, MPEG-4, JPEG; G.711, G.726, AAC, L16 sound) with overlays, PTZ, fisheye dewarping, talk-back and recording. velo-host embeds it and runs a camera page's script, or watches a camera given on the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# The libraries linked at build time come from dpkg-shlibdeps; FFmpeg's are
# loaded at run time by their sonames, so they are named here by the majors
# of the headers the build used, and the fonts are what "Arial" resolves to.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELO_PACKAGED_FFMPEG REQUIRED libavcodec libavutil libswscale)
set(velo_runtime_depends fonts-liberation2)
foreach(module avcodec avutil swscale)
  string(REGEX MATCH "^[0-9]+" major "${VELO_PACKAGED_FFMPEG_lib${module}_VERSION}")
  if(NOT major)
    message(FATAL_ERROR "the version of lib${module} is unknown; the package cannot name its dependency")
  endif()
  if(module STREQUAL avcodec)
    # The build with the extra codecs stands in for the plain one.
    list(APPEND velo_runtime_depends "libavcodec${major} | libavcodec-extra${major}")
  else()
    list(APPEND velo_runtime_depends "lib${module}${major}")
  endif()
endforeach()
list(JOIN velo_runtime_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# libavformat writes MP4 recordings only; without it the rest works.
pkg_check_modules(VELO_PACKAGED_AVFORMAT REQUIRED libavformat)
string(REGEX MATCH "^[0-9]+" avformat_major "${VELO_PACKAGED_AVFORMAT_VERSION}")
if(NOT avformat_major)
  message(FATAL_ERROR "the version of libavformat is unknown; the package cannot recommend it")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libavformat${avformat_major}")

# The maintainer scripts name the installed files by their packaged paths.
set(VELO_PACKAGED_HOST ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velo-host)
set(VELO_PACKAGED_CONTROL
    ${CPACK_PACKAGING_INSTALL_PREFIX}/${VELO_INSTALL_LIBDIR}/${CMAKE_SHARED_LIBRARY_PREFIX}veloactivex${CMAKE_SHARED_LIBRARY_SUFFIX})
# The machine's registry, as platform/registry.h names it.
file(STRINGS ${PROJECT_SOURCE_DIR}/platform/registry.h velo_system_registry_line REGEX "kSystemRegistryPath\\[\\] = ")
string(REGEX REPLACE ".*= \"([^\"]+)\".*" "\\1" VELO_SYSTEM_REGISTRY "${velo_system_registry_line}")
if(NOT VELO_SYSTEM_REGISTRY MATCHES "^/")
  message(FATAL_ERROR "the machine's registry path was not found in platform/registry.h")
endif()
set(velo_scripts)
foreach(script postinst prerm postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script}.in ${CMAKE_BINARY_DIR}/debian/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                  WORLD_EXECUTE)
  list(APPEND velo_scripts ${CMAKE_BINARY_DIR}/debian/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${velo_scripts})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
