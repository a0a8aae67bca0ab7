# With Ninja, automoc does not notice a Q_OBJECT header that a glob added
# after the first build (its extra dependencies are order-only), which ends in
# undefined staticMetaObject links. When the source list of a target with
# AUTOMOC changes, its automoc stamp is dropped so that moc scans again.
# Globs with CONFIGURE_DEPENDS re-run CMake when files come or go, so this
# runs whenever it can matter.

# The build-system targets of DIR and of every folder below it.
function(_lumivane_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _lumivane_targets_below(${subdir} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Call once at the end of the top-level CMakeLists.txt, after every target
# exists.
function(lumivane_rescan_automoc)
  _lumivane_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    if(NOT automoc)
      continue()
    endif()
    get_target_property(target_sources ${target} SOURCES)
    get_target_property(autogen_dir ${target} AUTOGEN_BUILD_DIR)
    if(NOT autogen_dir)
      get_target_property(binary_dir ${target} BINARY_DIR)
      set(autogen_dir ${binary_dir}/${target}_autogen)
    endif()
    set(list_file ${CMAKE_BINARY_DIR}/autogen_inputs/${target}.txt)
    set(previous_sources "")
    if(EXISTS ${list_file})
      file(READ ${list_file} previous_sources)
    endif()
    if(NOT previous_sources STREQUAL "${target_sources}")
      file(WRITE ${list_file} "${target_sources}")
      file(REMOVE ${autogen_dir}/timestamp)
    endif()
  endforeach()
endfunction()
