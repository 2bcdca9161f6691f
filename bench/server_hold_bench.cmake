# SPDX-License-Identifier: GPL-3.0-or-later
# One address holding the server, and the server's memory while it sends a large download:
# both start the built server with the tests' fixture and talk to it over HTTP on loopback.
target_sources(server_hold_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/StandInServer.cpp)
target_include_directories(server_hold_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(server_hold_bench PRIVATE PkgConfig::HTTPLIB Qt6::Core Threads::Threads)
target_compile_definitions(server_hold_bench PRIVATE LUMI_SERVER_BIN="$<TARGET_FILE:lumivocare-server>")
add_dependencies(server_hold_bench lumivocare-server)
