// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The general pasteboard: the desktop clipboard.
#include <QString>

namespace lumi::platform {

class Pasteboard {
public:
    // Makes plain text the clipboard's only content.
    static void setString(const QString& text);
    static QString string();
    // The X11 PRIMARY selection (empty where the platform has none).
    static QString selectionString();
};

} // namespace lumi::platform
