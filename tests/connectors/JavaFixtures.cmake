# Java classes the connector tests run, compiled beside the test executable.
set(java_fixture_dir ${CMAKE_BINARY_DIR}/tests/java-fixtures)
set(java_fixture_sources ${CMAKE_CURRENT_SOURCE_DIR}/connectors/java/LvMainProbe.java
    ${CMAKE_CURRENT_SOURCE_DIR}/connectors/java/LvWaitProbe.java)
set(java_fixture_stamp ${java_fixture_dir}/compiled.stamp)
add_custom_command(OUTPUT ${java_fixture_stamp}
  COMMAND ${Java_JAVAC_EXECUTABLE} --release 8 -Xlint:-options -d ${java_fixture_dir}
          ${java_fixture_sources}
  COMMAND ${CMAKE_COMMAND} -E touch ${java_fixture_stamp}
  DEPENDS ${java_fixture_sources}
  VERBATIM)
add_custom_target(lumivane_java_fixtures DEPENDS ${java_fixture_stamp})
add_dependencies(${target} lumivane_java_fixtures)
target_compile_definitions(${target} PRIVATE LV_JAVA_FIXTURES="${java_fixture_dir}")
