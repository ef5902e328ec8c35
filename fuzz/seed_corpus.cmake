# The seed corpus of the skin archive fuzz target: every description in fuzz/seeds/skin/ and
# the sample skins, compiled by skinc into `outdir`. Used by the main build (for the
# corpus replay test) and by the fuzz build.
function(tovira_skin_seed_corpus target outdir skinc_target)
  get_filename_component(root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.. ABSOLUTE)
  file(GLOB seeds CONFIGURE_DEPENDS ${root}/fuzz/seeds/skin/*.json ${root}/data/sample/skin/*.json)
  set(outputs)
  foreach(json ${seeds})
    get_filename_component(name ${json} NAME_WE)
    set(out ${outdir}/${name}.skn)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
      COMMAND ${skinc_target} ${json} -o ${out}
      DEPENDS ${skinc_target} ${json}
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${target} DEPENDS ${outputs})
endfunction()
