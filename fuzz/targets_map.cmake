# The map and display fuzz targets: the map archive through Tessel.so, the parcel
# block reader with the display's layers over it, and the theme style and symbol files
# through Mirel.so.

# archive: small archives vmatool builds from fuzz/seeds/archive/*.json (among them
# regression inputs) and the sample map.
tovira_fuzz_target(NAME archive SOURCES fuzz_archive.cpp DEPENDS Tessel)
tovira_fuzz_json_seeds(archive .vma COMMAND vmatool build <IN> <OUT>)
tovira_fuzz_copy_seeds(archive FILES ${TOVIRA_DATA_DIR}/Korea.vma DEPENDS tovira_sample_map)

# parcelblock: parcel files vmatool writes from fuzz/seeds/parcelblock/*.json and from
# every block of the sample map. The display's layers draw over the sample theme.
tovira_fuzz_target(NAME parcelblock
  SOURCES fuzz_parcelblock.cpp ${TOVIRA_ROOT}/tests/support/RecordingPixova.cpp
  LIBS tovira_mirel_core tovira_parcelblock
  DEPENDS tovira_sample_theme)
tovira_fuzz_json_seeds(parcelblock .pc COMMAND vmatool parcel <IN> <OUT>)
set(sample_parcels_stamp ${CMAKE_BINARY_DIR}/seeds/parcelblock.sample.stamp)
add_custom_command(OUTPUT ${sample_parcels_stamp}
  COMMAND ${CMAKE_COMMAND} -DMAP_JSON=${CMAKE_BINARY_DIR}/data/map/korea_map.json -DVMATOOL=$<TARGET_FILE:vmatool>
          -DOUTDIR=${TOVIRA_FUZZ_SEED_DIR}/parcelblock -P ${CMAKE_CURRENT_LIST_DIR}/sample_parcel_seeds.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${sample_parcels_stamp}
  DEPENDS vmatool tovira_sample_map ${CMAKE_CURRENT_LIST_DIR}/sample_parcel_seeds.cmake
  COMMENT "Fuzz seeds parcelblock/sample_*.pc"
  VERBATIM)
tovira_fuzz_seed_outputs(parcelblock ${sample_parcels_stamp})

# theme and symbols: Mirel.so over the sample map, theme and symbols, with the input
# in place of one of them. Seeds: the sample files and what themewriter / symwriter
# make of fuzz/seeds/theme/*.json and fuzz/seeds/symbols/*.json.
tovira_fuzz_target(NAME theme SOURCES fuzz_theme.cpp
  DEPENDS Tessel PixovaU Mirel tovira_sample_map tovira_sample_symbols)
tovira_fuzz_json_seeds(theme .bin COMMAND themewriter <IN> -o <OUT>)
tovira_fuzz_copy_seeds(theme FILES ${TOVIRA_DATA_DIR}/MapThemeStyle.bin ${TOVIRA_DATA_DIR}/MapThemeStyle_320.bin
  DEPENDS tovira_sample_theme)

tovira_fuzz_target(NAME symbols SOURCES fuzz_symbols.cpp
  DEPENDS Tessel PixovaU Mirel tovira_sample_map tovira_sample_theme)
tovira_fuzz_json_seeds(symbols .brs COMMAND symwriter <IN> -o <OUT>)
tovira_fuzz_copy_seeds(symbols FILES ${TOVIRA_DATA_DIR}/MapSymbols.brs ${TOVIRA_DATA_DIR}/MapSymbols_320.brs
  DEPENDS tovira_sample_symbols)

# mapupdate: the readers of the map update server's replies ("MUP01", "MUP02"),
# compiled into the target with the block reader that sifts the parcels, then Tessel.so's
# update worker, parcel files, cache and rebuild over a small archive vmatool builds from
# fuzz/seeds/archive/base.json. Seeds: the hand-written replies of fuzz/seeds/mapupdate/*.hex.
set(mapupdate_archive ${CMAKE_BINARY_DIR}/mapupdate/base.vma)
add_custom_command(OUTPUT ${mapupdate_archive}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/mapupdate
  COMMAND vmatool build ${TOVIRA_ROOT}/fuzz/seeds/archive/base.json ${mapupdate_archive}
  DEPENDS vmatool ${TOVIRA_ROOT}/fuzz/seeds/archive/base.json
  COMMENT "Fuzz map update archive"
  VERBATIM)
add_custom_target(fuzz_mapupdate_archive DEPENDS ${mapupdate_archive})
tovira_fuzz_target(NAME mapupdate SOURCES fuzz_mapupdate.cpp ${TOVIRA_ROOT}/parceldata/MapUpdateReply.cpp
  LIBS tovira_parcelblock DEPENDS Tessel fuzz_mapupdate_archive)
target_compile_definitions(fuzz_mapupdate PRIVATE TOVIRA_MAPUPDATE_ARCHIVE="${mapupdate_archive}")
tovira_fuzz_hex_seeds(mapupdate)
