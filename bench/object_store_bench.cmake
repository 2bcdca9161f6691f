# SPDX-License-Identifier: GPL-3.0-or-later
# The object store of the platform layer, and raw sqlite3 reading the same rows.
target_link_libraries(object_store_bench PRIVATE lumi_platform PkgConfig::SQLITE3)
