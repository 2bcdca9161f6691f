// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one place where app wires the lower layers' seams to the higher pieces they call: the
// alerts start the login window and the study-data sync; the support tools find the main view
// and window; the preferences ask the study model and the word list; the page host opens the
// floating panel, reloads the discover page and knows the login window.
namespace lumi {

class LayerSeams {
public:
    // Installs every seam; running it again installs the same wiring.
    static void install();
};

} // namespace lumi
