// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// History: one look-up in the search history; historyID is the time of the look-up in seconds since 1970
// (with its fraction), and the sort key. A typed view over a store object: each attribute has a getter named
// after it (`unico_id()`) and a setter named "set" plus the attribute name with a capital first letter
// (`setUnico_id(...)`). Texts may be absent (std::nullopt); Booleans and 16-bit integers always
// hold a value. A 16-bit value outside its range is clamped by the store.
#include "platform/ObjectStore.h"

namespace lumi {

class History : public platform::ManagedObject {
public:
    explicit History(const platform::EntityDescription* entity) : ManagedObject(entity) {}
    // The entity as the store declares it, attributes in this order.
    static platform::EntityDescription entityDescription();

    enum Attribute {
        kHistoryID = 0,
        kHistoryKey = 1,
        kHistoryParoleString = 2,
    };

    double historyID() const { return real(kHistoryID); }
    void setHistoryID(double value) { setValueAt(kHistoryID, value); }
    std::optional<QString> historyKey() const { return text(kHistoryKey); }
    void setHistoryKey(const std::optional<QString>& value) { setText(kHistoryKey, value); }
    std::optional<QString> historyParoleString() const { return text(kHistoryParoleString); }
    void setHistoryParoleString(const std::optional<QString>& value) { setText(kHistoryParoleString, value); }
};

} // namespace lumi
