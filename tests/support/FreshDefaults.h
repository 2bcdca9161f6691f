// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Points the program's preference store at a new, empty file (one per call).
#include <QString>

namespace lumi::test {
// Returns the file's path.
QString freshDefaults();
} // namespace lumi::test
