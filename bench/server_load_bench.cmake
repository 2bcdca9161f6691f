# SPDX-License-Identifier: GPL-3.0-or-later
# The load benchmark starts the built server with the tests' fixture and talks to it over HTTP.
target_sources(server_load_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/StandInServer.cpp)
target_include_directories(server_load_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(server_load_bench PRIVATE PkgConfig::HTTPLIB Qt6::Core Threads::Threads)
target_compile_definitions(server_load_bench PRIVATE LUMI_SERVER_BIN="$<TARGET_FILE:lumivocare-server>")
add_dependencies(server_load_bench lumivocare-server)
