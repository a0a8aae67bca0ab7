# The web-service fakes run on cpp-httplib.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(${target} PRIVATE PkgConfig::CPP_HTTPLIB)
