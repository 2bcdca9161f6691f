// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Checking of uploaded study records and the JSON of a download. A record names only the
// attributes of its entity, each with its JSON type (or null); anything else refuses the whole
// upload, so that nothing of a bad body is stored.
#include "StudyStore.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace lumi::server {

class StudyRecords {
public:
    // Parses and checks an upload body; the records are rewritten for the owner (their
    // "parent_user_email" is the owner, "is_fresh" false: this copy is the synchronised one).
    // On failure answers none and a message for the user.
    static std::optional<StudyUpload> parseUpload(const QByteArray& body, const std::string& owner,
                                                  QString* message);
};

} // namespace lumi::server
