# SPDX-License-Identifier: GPL-3.0-or-later
target_link_libraries(mdx_hostile_bench PRIVATE lumi_mdx_writer)
