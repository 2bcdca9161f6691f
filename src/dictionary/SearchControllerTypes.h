// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The look-up controller's enumerations, shared with the preferences and the views. The
// translation pair lives with the preferences (tools), which store it.
#include "tools/CustomLanguage.h"
