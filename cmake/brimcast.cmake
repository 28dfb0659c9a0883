# Shared build helpers: warnings, sanitizers and a library made from a folder's sources.

function(brimcast_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(BRIMCAST_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Sanitizers go on everything in a sanitized build, so the code under test and the
# tests agree on the runtime. The dynamic-type check is left out: WebKit's libraries
# are built without RTTI and bind to our instrumented copies of libstdc++'s inline
# shared_ptr code, where the check then takes their objects' vtables for invalid
# ones and aborts (seen when a web view's script engine is torn down).
if(BRIMCAST_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# A fuzz build instruments everything for coverage and checks memory and undefined
# behaviour; only the fuzz targets link libFuzzer's own main.
if(BRIMCAST_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# brimcast_library(NAME DIR [DEPS ...]): a static library of every .cpp below DIR/src
# (or DIR itself for src/), public headers in DIR/include. Folders add files without
# touching the build.
function(brimcast_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES_GLOB;EXCLUDE;PUBLIC_INCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_SOURCES_GLOB})
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${ex}")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${ARG_PUBLIC_INCLUDE})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    brimcast_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ARG_PUBLIC_INCLUDE})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()
