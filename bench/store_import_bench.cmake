# SPDX-License-Identifier: GPL-3.0-or-later
# The word-book store's import into the study data.
target_link_libraries(store_import_bench PRIVATE lumi_data lumi_tools lumi_platform Qt6::Core)
