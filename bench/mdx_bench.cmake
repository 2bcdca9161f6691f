# SPDX-License-Identifier: GPL-3.0-or-later
# The MDX reader and the native engine, on packs made by the mdxpack writer.
target_link_libraries(mdx_bench PRIVATE lumi_mdx lumi_mdx_writer)
