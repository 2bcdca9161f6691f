# SPDX-License-Identifier: GPL-3.0-or-later
# The resident memory of a process through five cover-writes of the study store.
target_link_libraries(cover_write_memory_bench PRIVATE lumi_data lumi_tools lumi_platform Qt6::Core)
