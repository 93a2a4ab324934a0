# `cmake --install` and the Debian package (`cmake --build build --target
# package`, or cpack in the build folder): velo-host, the control library and
# the fisheye library beside it, where the control looks for it. Nothing else
# is installed: no tests, benchmarks or static parts.
#
# The package installs under /usr whatever CMAKE_INSTALL_PREFIX the build
# tree was configured with; nothing installed depends on the prefix (the
# control finds its fisheye library in its own folder, velo-host finds the
# control through the registry, and the machine's registry has one fixed
# place). Its maintainer scripts register the control in the machine's
# registry after installation and unregister it before removal.
include(GNUInstallDirs)

set(VELO_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/velo)

install(TARGETS velo-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The fisheye library is loaded from the control library's folder, so the two
# always go together.
install(TARGETS veloactivex FisheyeDllv2 LIBRARY DESTINATION ${VELO_INSTALL_LIBDIR})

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
  list(APPEND velo_runtime_depends "lib${module}${major} | lib${module}-extra${major}")
endforeach()
list(JOIN velo_runtime_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

# The maintainer scripts name the installed files by their packaged paths.
set(VELO_PACKAGED_HOST ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velo-host)
set(VELO_PACKAGED_CONTROL
    ${CPACK_PACKAGING_INSTALL_PREFIX}/${VELO_INSTALL_LIBDIR}/${CMAKE_SHARED_LIBRARY_PREFIX}veloactivex${CMAKE_SHARED_LIBRARY_SUFFIX})
set(velo_scripts)
foreach(script postinst prerm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script}.in ${CMAKE_BINARY_DIR}/debian/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                  WORLD_EXECUTE)
  list(APPEND velo_scripts ${CMAKE_BINARY_DIR}/debian/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${velo_scripts})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
