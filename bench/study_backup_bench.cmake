# SPDX-License-Identifier: GPL-3.0-or-later
# The word-list backup of the study data over hostile list names.
target_link_libraries(study_backup_bench PRIVATE lumi_data lumi_tools lumi_platform)
