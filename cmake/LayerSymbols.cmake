# The include check (scripts/check-layers.sh) cannot see a function that a
# lower layer declares by hand and calls: it compiles, and it links as long
# as the program also links the higher layer. Linking each layer's whole
# archive into a program of its own, with only the layers below it, turns
# such a call into an undefined reference, so the build fails where the
# layer rule is broken.
#
#   lumivane_link_layer_alone(TARGET)
# builds TARGET_alone: an empty main() over every object of TARGET, linked
# with what TARGET itself links and nothing more.

set(_lumivane_layer_main ${CMAKE_CURRENT_LIST_DIR}/layer_alone_main.cpp)

function(lumivane_link_layer_alone target)
  add_executable(${target}_alone ${_lumivane_layer_main})
  set_target_properties(${target}_alone PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layers
    AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
  target_link_libraries(${target}_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
endfunction()
