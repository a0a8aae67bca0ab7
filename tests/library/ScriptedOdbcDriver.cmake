# A scripted ODBC driver that the real driver manager loads in the ODBC tests.
add_library(lumivane_scripted_odbc MODULE
  ${CMAKE_CURRENT_LIST_DIR}/scripted_odbc/ScriptedOdbcDriver.cpp)
set_target_properties(lumivane_scripted_odbc PROPERTIES
  PREFIX ""
  CXX_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_link_libraries(lumivane_scripted_odbc PRIVATE Qt6::Core)
add_dependencies(${target} lumivane_scripted_odbc)
target_compile_definitions(${target} PRIVATE
  LV_SCRIPTED_ODBC_DRIVER="$<TARGET_FILE:lumivane_scripted_odbc>")
