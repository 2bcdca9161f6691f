// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ParoleInList: one word in one list of the legacy store. A typed view over a store object: a getter per
// attribute and a setter named "set" plus the attribute name with a capital first letter. Texts may be
// absent.
#include "platform/ObjectStore.h"

namespace lumi {

class ParoleInList : public platform::ManagedObject {
public:
    explicit ParoleInList(const platform::EntityDescription* entity) : ManagedObject(entity) {}
    static inline const QString kEntityName = QStringLiteral("ParoleInList");
    // The entity as the legacy store declares it, attributes in this order.
    static platform::EntityDescription entityDescription();

    enum Attribute {
        kParoleString = 0,
        kParoleKey = 1,
        kParoleID = 2,
        kMemo = 3,
        kHowDid = 4,
        kParentListID = 5,
        kParentListName = 6,
        kIsFresh = 7,
    };

    std::optional<QString> paroleString() const { return text(kParoleString); }
    void setParoleString(const std::optional<QString>& value) { setText(kParoleString, value); }
    std::optional<QString> paroleKey() const { return text(kParoleKey); }
    void setParoleKey(const std::optional<QString>& value) { setText(kParoleKey, value); }
    std::optional<QString> paroleID() const { return text(kParoleID); }
    void setParoleID(const std::optional<QString>& value) { setText(kParoleID, value); }
    qint16 memo() const { return integer16(kMemo); }
    void setMemo(int value) { setValueAt(kMemo, value); }
    std::optional<QString> howDid() const { return text(kHowDid); }
    void setHowDid(const std::optional<QString>& value) { setText(kHowDid, value); }
    std::optional<QString> parentListID() const { return text(kParentListID); }
    void setParentListID(const std::optional<QString>& value) { setText(kParentListID, value); }
    std::optional<QString> parentListName() const { return text(kParentListName); }
    void setParentListName(const std::optional<QString>& value) { setText(kParentListName, value); }
    bool isFresh() const { return boolean(kIsFresh); }
    void setIsFresh(bool value) { setValueAt(kIsFresh, value); }
};

} // namespace lumi
