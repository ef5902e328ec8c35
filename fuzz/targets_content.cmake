# The image, store, text and remote fuzz targets: TGA and PNG through PixovaU, the
# JPEG layer, the memo store, the POI index and the address database through ZEF, the
# profile store, the registry key file, device paths and code pages, and server
# replies through Relavo.

# Write the seeds of one target into seeds/<name>/ (WRITER KIND DIR); the profile
# store's seeds come from a build of the same source with the program's library.
foreach(writer fuzz_content_seeds fuzz_app_seedwriter)
  add_executable(${writer} fuzz_content_seeds.cpp)
  target_include_directories(${writer} PRIVATE ${TOVIRA_ROOT})
  target_compile_definitions(${writer} PRIVATE TOVIRA_PROGRAM_DIR="${TOVIRA_PROGRAM_DIR}")
  target_link_libraries(${writer} PRIVATE tovira_imgwriters tovira_base ceplat)
  set_target_properties(${writer} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${TOVIRA_TESTBIN_DIR}
    BUILD_RPATH ${TOVIRA_PROGRAM_DIR})
endforeach()
target_compile_definitions(fuzz_app_seedwriter PRIVATE TOVIRA_SEEDS_PROFILE)
target_link_libraries(fuzz_app_seedwriter PRIVATE tovira_app)

# tovira_content_seeds(<name> [WRITER <target>] [DEPENDS <targets...>]): seeds/<name>/
# by the seed writer, which may be the first to write under seeds/.
function(tovira_content_seeds name)
  cmake_parse_arguments(S "" "WRITER" "DEPENDS" ${ARGN})
  if(NOT S_WRITER)
    set(S_WRITER fuzz_content_seeds)
  endif()
  set(stamp ${CMAKE_BINARY_DIR}/seedstamps/${name}.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVIRA_FUZZ_SEED_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:${S_WRITER}> ${name} ${TOVIRA_FUZZ_SEED_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${S_WRITER} ${S_DEPENDS}
    COMMENT "Fuzz seeds ${name}"
    VERBATIM)
  tovira_fuzz_seed_outputs(${name} ${stamp})
endfunction()

tovira_fuzz_target(NAME tga SOURCES fuzz_tga.cpp DEPENDS PixovaU)
tovira_content_seeds(tga)

tovira_fuzz_target(NAME png SOURCES fuzz_png.cpp DEPENDS PixovaU)
tovira_content_seeds(png)

tovira_fuzz_target(NAME jpeg SOURCES fuzz_jpeg.cpp LIBS tovira_mjpeg)
tovira_content_seeds(jpeg)

tovira_fuzz_target(NAME memostore SOURCES fuzz_memostore.cpp DEPENDS ZEF)
tovira_content_seeds(memostore DEPENDS ZEF)
# A store of the older format 1, by its own writer (two records, then one cut short).
set(memo1_seeds ${TOVIRA_FUZZ_SEED_DIR}/memostore/format1.bin ${TOVIRA_FUZZ_SEED_DIR}/memostore/format1-cut.bin)
add_custom_command(OUTPUT ${memo1_seeds}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVIRA_FUZZ_SEED_DIR}/memostore
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:memo1_writer> --root ${TOVIRA_FUZZ_SEED_DIR}/memostore \\format1.bin
          1:45700000:13500000:12:6:first 2:45710000:13510000:0:0:second:2
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:memo1_writer> --root ${TOVIRA_FUZZ_SEED_DIR}/memostore \\format1-cut.bin --cut 5
          1:45700000:13500000:12:6:first 2:45710000:13510000:30:8:second
  DEPENDS memo1_writer
  COMMENT "Fuzz seeds memostore/format1"
  VERBATIM)
tovira_fuzz_seed_outputs(memostore ${memo1_seeds})

# Memo server replies through the store's requests, with a stand-in remote-access object.
tovira_fuzz_target(NAME memo_replies SOURCES fuzz_memo_replies.cpp DEPENDS ZEF)
tovira_fuzz_hex_seeds(memo_replies)

tovira_fuzz_target(NAME place_replies SOURCES fuzz_place_replies.cpp DEPENDS ZEF tovira_sample_poi)
tovira_fuzz_hex_seeds(place_replies)

# Friend service replies through the friend client's requests, likewise.
tovira_fuzz_target(NAME friend_replies SOURCES fuzz_friend_replies.cpp DEPENDS ZEF)
tovira_fuzz_hex_seeds(friend_replies)

# The POI database with the search screen's calls, over the sample address database.
# Seeds: the sample database with choices of keyword searches, of browsing and none,
# and with its station's point out of range; the hand-made ones of fuzz/seeds/poidb/.
tovira_fuzz_target(NAME poidb SOURCES fuzz_poidb.cpp DEPENDS ZEF tovira_sample_address)
set(poidb_choices
  keywords "00001e0000251e01004a1e02006f1e0300941e0400b91e0500de1e0600031e0700281e08004d1e0900721e0a00971e0b00bc1e0c00e11e0d00061e0e002b1e0f00501e1000751e11009a1e1200bf1e1300e41e1400091e15002e1e1600531e17" -
  browse "02000a0903000a01040000050100000005030300050106020a65c30000080000020800000309010a0a010a00001e050800000400101e0c00211e040700000b00000c0000050c0000070d0300000d090002" -
  plain - -
  # The station 잠원역 (the data file's record at byte 64) moved to a point whose
  # tenfold leaves the 32-bit plane, then the keyword search "잠원역 카페" around it.
  station-out-of-range "00001e18" 64:0055c56cea981400)
set(poidb_seeds)
while(poidb_choices)
  list(POP_FRONT poidb_choices name choices patch)
  set(hex ${CMAKE_CURRENT_BINARY_DIR}/poidb_seeds/sample-${name}.hex)
  set(out ${TOVIRA_FUZZ_SEED_DIR}/poidb/sample-${name})
  set(at 0)
  set(bytes "")
  if(choices STREQUAL "-")
    set(choices "")
  endif()
  if(NOT patch STREQUAL "-")
    string(REPLACE ":" ";" patch "${patch}")
    list(GET patch 0 at)
    list(GET patch 1 bytes)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DCHOICES=${choices} -DINDEX=${TOVIRA_DATA_DIR}/Korea.vpi -DDATA=${TOVIRA_DATA_DIR}/Korea.vpd
            -DDATA_AT=${at} -DDATA_BYTES=${bytes} -DOUT=${hex} -P ${CMAKE_CURRENT_LIST_DIR}/poidb_input.cmake
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVIRA_FUZZ_SEED_DIR}/poidb
    COMMAND fuzz_hex2bin ${hex} ${out}
    DEPENDS ${TOVIRA_DATA_DIR}/Korea.vpi ${TOVIRA_DATA_DIR}/Korea.vpd tovira_sample_poi fuzz_hex2bin
            ${CMAKE_CURRENT_LIST_DIR}/poidb_input.cmake
    COMMENT "Fuzz seed poidb/sample-${name}"
    VERBATIM)
  list(APPEND poidb_seeds ${out})
endwhile()
tovira_fuzz_seed_outputs(poidb ${poidb_seeds})
tovira_fuzz_hex_seeds(poidb)

# The address database: the sample's, and a small hand-made one.
tovira_fuzz_target(NAME addressdb SOURCES fuzz_addressdb.cpp DEPENDS ZEF)
tovira_fuzz_copy_seeds(addressdb FILES ${TOVIRA_DATA_DIR}/Korea.vad DEPENDS tovira_sample_address)
tovira_fuzz_hex_seeds(addressdb)

# The POI detail database file; the seeds are detail writer models (the sample area's,
# a small one with damaged offsets, and one whose group code is the largest 32-bit one).
if(NOT TARGET tovira_addresswriter)
  add_subdirectory(${TOVIRA_ROOT}/tools/addresswriter tools/addresswriter EXCLUDE_FROM_ALL)
endif()
tovira_fuzz_target(NAME detaildb SOURCES fuzz_detaildb.cpp DEPENDS ZEF)
tovira_fuzz_json_seeds(detaildb .vdd COMMAND poiwriter detail <IN> -o <OUT>)

tovira_fuzz_target(NAME profile SOURCES fuzz_profile.cpp LIBS tovira_app)
tovira_content_seeds(profile WRITER fuzz_app_seedwriter)

tovira_fuzz_target(NAME registry SOURCES fuzz_registry.cpp)
tovira_content_seeds(registry)

tovira_fuzz_target(NAME paths SOURCES fuzz_paths.cpp)
tovira_fuzz_hex_seeds(paths)

tovira_fuzz_target(NAME replies SOURCES fuzz_replies.cpp DEPENDS Relavo)
tovira_content_seeds(replies)

# The history lists through ZEF, each input opened as all three lists; the seeds are
# content writer models.
if(NOT TARGET contentwriter)
  add_subdirectory(${TOVIRA_ROOT}/tools/contentwriter tools/contentwriter EXCLUDE_FROM_ALL)
endif()
tovira_fuzz_target(NAME history SOURCES fuzz_history.cpp DEPENDS ZEF)
tovira_fuzz_json_seeds(history .bin COMMAND contentwriter <IN> -o <OUT>)
tovira_fuzz_hex_seeds(history)

# Theme place files through ZEF, with the sample POI database for the area lookup; the
# seeds are content writer models.
if(NOT TARGET contentwriter)
  add_subdirectory(${TOVIRA_ROOT}/tools/contentwriter tools/contentwriter EXCLUDE_FROM_ALL)
endif()
tovira_fuzz_target(NAME themepoi SOURCES fuzz_themepoi.cpp DEPENDS ZEF tovira_sample_poi)
tovira_fuzz_json_seeds(themepoi .bin COMMAND contentwriter <IN> -o <OUT>)

# User camera files through ZEF: current, older, damaged and sharing an id.
tovira_fuzz_target(NAME camerafile SOURCES fuzz_camerafile.cpp DEPENDS ZEF)
tovira_fuzz_hex_seeds(camerafile)
