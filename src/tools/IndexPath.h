// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A section and an item: the address of a list on the study page.
namespace lumi {

struct IndexPath {
    int section = 0;
    int item = 0;
    bool operator==(const IndexPath&) const = default;
};

} // namespace lumi
