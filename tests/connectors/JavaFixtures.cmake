# Java classes the connector tests run, compiled beside the test executable.
set(java_fixture_dir ${CMAKE_BINARY_DIR}/tests/java-fixtures)
set(java_fixture_class ${java_fixture_dir}/LvMainProbe.class)
add_custom_command(OUTPUT ${java_fixture_class}
  COMMAND ${Java_JAVAC_EXECUTABLE} --release 8 -Xlint:-options -d ${java_fixture_dir}
          ${CMAKE_CURRENT_SOURCE_DIR}/connectors/java/LvMainProbe.java
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/connectors/java/LvMainProbe.java
  VERBATIM)
add_custom_target(lumivane_java_fixtures DEPENDS ${java_fixture_class})
add_dependencies(${target} lumivane_java_fixtures)
target_compile_definitions(${target} PRIVATE LV_JAVA_FIXTURES="${java_fixture_dir}")
