# Installation under a prefix (`cmake --install <build dir> --prefix ~/.local`):
# the executable in bin/, the extension of WebKit's web process it loads in
# lib/brimcast/web-process/, a launcher entry in share/applications/ and the icon set
# in share/icons/hicolor/, all named after the identifier so the desktop matches
# the running windows (WM_CLASS class "Brimcast") to the entry and its icon.
# A prefix the user owns keeps the updater able to replace the executable.

if(NOT TARGET brimcast)
  return()
endif()

install(TARGETS brimcast RUNTIME DESTINATION bin)
# Found by the executable beside its own folder (src/config/installed_files.h).
install(TARGETS brimcast_web_process LIBRARY DESTINATION lib/brimcast/web-process)

# The entry's Exec names the installed executable, so it is written at install
# time, under the prefix given then, by the code launch at login writes with.
add_executable(brimcast_desktop_entry ${PROJECT_SOURCE_DIR}/tools/desktop_entry.cpp
                                      ${PROJECT_SOURCE_DIR}/shell/src/core/desktop_entry.cpp)
target_include_directories(brimcast_desktop_entry PRIVATE ${PROJECT_SOURCE_DIR}/shell/include)
brimcast_warnings(brimcast_desktop_entry)
# Whatever built the executable built the tool too, so an install follows any build.
add_dependencies(brimcast brimcast_desktop_entry)

install(CODE "
  set(brimcast_entry_tool [==[$<TARGET_FILE:brimcast_desktop_entry>]==])
  set(brimcast_entry_name [==[${BRIMCAST_IDENTIFIER}.desktop]==])
  set(brimcast_entry_product [==[${BRIMCAST_PRODUCT_NAME}]==])
  set(brimcast_entry_comment [==[${BRIMCAST_DESCRIPTION}]==])
  set(brimcast_entry_icon [==[${BRIMCAST_IDENTIFIER}]==])
  set(brimcast_entry_categories [==[Utility;]==])
  set(brimcast_entry_scratch [==[${CMAKE_CURRENT_BINARY_DIR}]==])
")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_desktop_entry.cmake)

# hicolor size folders and the image of icons/ each holds.
foreach(pair "32x32:32x32.png" "128x128:128x128.png" "256x256:128x128@2x.png")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 size)
  list(GET pair 1 image)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${image}
          DESTINATION share/icons/hicolor/${size}/apps
          RENAME ${BRIMCAST_IDENTIFIER}.png)
endforeach()
