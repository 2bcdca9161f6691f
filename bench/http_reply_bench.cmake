# SPDX-License-Identifier: GPL-3.0-or-later
# The HTTP client's reply limits against a loopback server that sends 512 MiB.
target_link_libraries(http_reply_bench PRIVATE lumi_platform PkgConfig::HTTPLIB Qt6::Network)
