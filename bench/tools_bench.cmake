# SPDX-License-Identifier: GPL-3.0-or-later
# The text helpers of the tools layer.
target_link_libraries(tools_bench PRIVATE lumi_tools)
