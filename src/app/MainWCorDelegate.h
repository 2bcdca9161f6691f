// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one listener told about every resize of the main window.
namespace lumi {

class MainWCorDelegate {
public:
    virtual ~MainWCorDelegate() = default;
    virtual void mainWCorDidResize() = 0;
};

} // namespace lumi
