# Build functions shared by the main build (CMakeLists.txt) and the fuzz build
# (fuzz/CMakeLists.txt), and the device tree both lay out.

# The device tree: <build>/device/Tovira (program, libraries, tools), Data (with the
# font), UserData; test-only programs and fixture libraries go to <build>/testbin.
set(TOVIRA_DEVICE_DIR ${CMAKE_BINARY_DIR}/device)
set(TOVIRA_PROGRAM_DIR ${TOVIRA_DEVICE_DIR}/Tovira)
set(TOVIRA_DATA_DIR ${TOVIRA_DEVICE_DIR}/Data)
set(TOVIRA_TESTBIN_DIR ${CMAKE_BINARY_DIR}/testbin)
file(MAKE_DIRECTORY ${TOVIRA_PROGRAM_DIR} ${TOVIRA_DATA_DIR}/font ${TOVIRA_DEVICE_DIR}/UserData)
set(TOVIRA_FONT_SOURCE /usr/share/fonts/truetype/nanum/NanumGothicBold.ttf)
if(EXISTS ${TOVIRA_FONT_SOURCE})
  configure_file(${TOVIRA_FONT_SOURCE} ${TOVIRA_DATA_DIR}/font/Quellant_GTB.ttf COPYONLY)
else()
  message(WARNING "fonts-nanum is not installed: run tools/setup.sh")
endif()

# Build-time generators of sample data are not what the sanitizers check. The fuzz
# build (TOVIRA_FUZZ) instruments everything else, so it takes them out as well.
function(tovira_unsanitized target)
  if(TOVIRA_SANITIZE OR TOVIRA_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=all)
    target_link_options(${target} PRIVATE -fno-sanitize=all)
  endif()
endfunction()

# Deliverables living in the program folder find libceplat.so beside them.
function(tovira_device_target target)
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${TOVIRA_PROGRAM_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${TOVIRA_PROGRAM_DIR}
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
endfunction()

# A module library: "<Name>.so" with only mModuleCreate/mModuleDestroy exported. Its
# own code is hidden, the symbols of the static libraries it links stay inside, and
# the version script makes anything else local (a template instantiated with default
# visibility in a header, say). Undefined symbols are a link error, not a load error.
set(TOVIRA_MODULE_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/module_exports.map)
function(tovira_module target)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${TOVIRA_MODULE_EXPORTS})
  # clang's sanitizers link their runtimes into the executable only, so a sanitized
  # library takes those symbols from the program that loads it.
  if(NOT ((TOVIRA_SANITIZE OR TOVIRA_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL
    -Wl,--version-script=${TOVIRA_MODULE_EXPORTS})
  tovira_device_target(${target})
endfunction()
