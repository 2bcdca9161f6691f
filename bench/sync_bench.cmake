# SPDX-License-Identifier: GPL-3.0-or-later
# The sync benchmark starts the built server with the tests' fixture and syncs over HTTP.
target_sources(sync_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/StandInServer.cpp)
target_include_directories(sync_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(sync_bench PRIVATE LUMI_SERVER_BIN="$<TARGET_FILE:lumivocare-server>")
add_dependencies(sync_bench lumivocare-server)
target_link_libraries(sync_bench PRIVATE lumi_data lumi_tools lumi_platform PkgConfig::HTTPLIB Qt6::Core Threads::Threads)
