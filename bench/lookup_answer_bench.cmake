# SPDX-License-Identifier: GPL-3.0-or-later
# The main thread's share of one Italian engine answer handed to the look-up controller.
target_link_libraries(lookup_answer_bench PRIVATE lumi_dictionary lumi_tools lumi_platform)
