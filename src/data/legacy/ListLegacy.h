// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ListLegacy: a word list of the legacy store (entity "List"). A typed view over a store object: a getter per
// attribute and a setter named "set" plus the attribute name with a capital first letter. Texts may be
// absent.
#include "platform/ObjectStore.h"

namespace lumi {

class ListLegacy : public platform::ManagedObject {
public:
    explicit ListLegacy(const platform::EntityDescription* entity) : ManagedObject(entity) {}
    static inline const QString kEntityName = QStringLiteral("List");
    // The entity as the legacy store declares it, attributes in this order.
    static platform::EntityDescription entityDescription();

    enum Attribute {
        kListID = 0,
        kListName = 1,
        kHowDid = 2,
        kParentID = 3,
        kIsFresh = 4,
    };

    std::optional<QString> listID() const { return text(kListID); }
    void setListID(const std::optional<QString>& value) { setText(kListID, value); }
    std::optional<QString> listName() const { return text(kListName); }
    void setListName(const std::optional<QString>& value) { setText(kListName, value); }
    std::optional<QString> howDid() const { return text(kHowDid); }
    void setHowDid(const std::optional<QString>& value) { setText(kHowDid, value); }
    std::optional<QString> parentID() const { return text(kParentID); }
    void setParentID(const std::optional<QString>& value) { setText(kParentID, value); }
    bool isFresh() const { return boolean(kIsFresh); }
    void setIsFresh(bool value) { setValueAt(kIsFresh, value); }
};

} // namespace lumi
