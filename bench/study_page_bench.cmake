# SPDX-License-Identifier: GPL-3.0-or-later
# The study page's count and regroup over a large store, and the first paint of its lists table.
target_link_libraries(study_page_bench PRIVATE lumi_study lumi_data lumi_tools lumi_platform)
