# SPDX-License-Identifier: GPL-3.0-or-later
# The program's start-up over a large study store: the first paint of the main window and the
# arrival of the study lists, each run a fresh process.
target_link_libraries(startup_bench PRIVATE lumi_app lumi_study lumi_lookup lumi_dictionary lumi_data lumi_web
  lumi_tools lumi_mdx lumi_platform)
