# The component-server plumbing of the control library: class objects, the
# exported entry points, and self-registration into the registry stand-in.
target_sources(veloactivex PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/com_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registration.cpp)
