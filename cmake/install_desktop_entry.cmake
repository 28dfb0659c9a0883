# Runs at install time (from cmake/install.cmake): writes the launcher entry for
# the executable under the prefix given to `cmake --install` and installs it into
# share/applications/. A scratch file of its own lets installs run side by side.
set(brimcast_exec "${CMAKE_INSTALL_PREFIX}/bin/brimcast")
string(RANDOM LENGTH 12 brimcast_nonce)
set(brimcast_scratch_dir "${brimcast_entry_scratch}/desktop-entry-${brimcast_nonce}")
set(brimcast_entry "${brimcast_scratch_dir}/${brimcast_entry_name}")
file(MAKE_DIRECTORY "${brimcast_scratch_dir}")
execute_process(
  # The window class is the product name: the gtk back end sets it so.
  COMMAND "${brimcast_entry_tool}" "${brimcast_entry}" "${brimcast_exec}"
          "${brimcast_entry_product}" "${brimcast_entry_comment}" "${brimcast_entry_icon}"
          "${brimcast_entry_product}" "${brimcast_entry_categories}"
  RESULT_VARIABLE brimcast_entry_result)
if(NOT brimcast_entry_result EQUAL 0)
  file(REMOVE_RECURSE "${brimcast_scratch_dir}")
  message(FATAL_ERROR "writing the launcher entry failed (${brimcast_entry_result})")
endif()
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE
     FILES "${brimcast_entry}")
file(REMOVE_RECURSE "${brimcast_scratch_dir}")
