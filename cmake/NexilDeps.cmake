# Every third-party library comes from Debian packages (scripts/setup-deps.sh).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(glm REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
# libzip's CMake config insists on its command-line tools; pkg-config needs only the library.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(Protobuf REQUIRED)
find_package(CLI11 CONFIG QUIET)
# Lua built as C++: a Lua error unwinds C++ frames (destructors run) instead of longjmp-ing over them.
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4-c++)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)

if(NEXIL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(NEXIL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Header-only packages without CMake configs.
add_library(nexil_thirdparty_headers INTERFACE)
target_include_directories(nexil_thirdparty_headers SYSTEM INTERFACE /usr/include/stb /usr/include/imgui)
target_compile_definitions(nexil_thirdparty_headers INTERFACE
  ASIO_STANDALONE ASIO_NO_DEPRECATED RAPIDJSON_HAS_STDSTRING=1)
