# The Windows install folder (build-windows/install/ unless a prefix is
# given): everything the control loads, side by side in one folder, since the
# control looks for the fisheye library and the codec and TLS libraries in
# its own folder. scripts/windows.sh builds velo_install_parts and assembles
# the folder with `cmake --install`.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX ${CMAKE_BINARY_DIR}/install CACHE PATH "The Windows install folder" FORCE)
endif()

# Our modules in the folder; each one is added to velo_install_parts so that
# building that target builds all of them.
add_custom_target(velo_install_parts)
set(velo_install_modules FisheyeDllv2)
# The control library (the .ocx) joins here once it builds for Windows.
if(TARGET veloactivex)
  list(APPEND velo_install_modules veloactivex)
endif()
foreach(module ${velo_install_modules})
  add_dependencies(velo_install_parts ${module})
  # The DLL alone: no import library.
  install(FILES $<TARGET_FILE:${module}> DESTINATION .)
endforeach()

# FFmpeg's and OpenSSL's DLLs, from the prefixes scripts/windows.sh built
# them into.
foreach(prefix ${VELO_WINDOWS_PREFIXES})
  file(GLOB prefix_dlls ${prefix}/bin/*.dll)
  install(FILES ${prefix_dlls} DESTINATION .)
endforeach()
