# The workspace tests reach web services through the connector suite's fakes.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(${target} PRIVATE PkgConfig::CPP_HTTPLIB)
target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/connectors)
