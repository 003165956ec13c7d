# Every dependency comes from a Debian 12 package that scripts/setup installs.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
# HTTPS for the signalling relay, plain HTTP for router requests.
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(GTest REQUIRED)
include(GoogleTest)

pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(AVAHI REQUIRED IMPORTED_TARGET avahi-client)
find_package(simdjson REQUIRED)
# XML for router descriptions.
find_package(pugixml REQUIRED)

# Standalone Asio is header-only; give it one target with the flags it needs.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(asio INTERFACE)
target_include_directories(asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(asio INTERFACE Threads::Threads)

if(NOT TOVRANE_SANITIZE AND NOT TOVRANE_FUZZ)
  find_package(benchmark REQUIRED)
endif()

# The tray app, panel and pairing window (only ui/qt, app/ and their tests link Qt).
find_package(Qt6 REQUIRED COMPONENTS Widgets Svg Test)
