// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Appunti: a note on a word of the legacy store. A typed view over a store object: a getter per attribute and
// a setter named "set" plus the attribute name with a capital first letter. Texts may be absent.
#include "platform/ObjectStore.h"

namespace lumi {

class Appunti : public platform::ManagedObject {
public:
    explicit Appunti(const platform::EntityDescription* entity) : ManagedObject(entity) {}
    static inline const QString kEntityName = QStringLiteral("Appunti");
    // The entity as the legacy store declares it, attributes in this order.
    static platform::EntityDescription entityDescription();

    enum Attribute {
        kAppuntiString = 0,
        kParoleString = 1,
        kIsFresh = 2,
    };

    std::optional<QString> appuntiString() const { return text(kAppuntiString); }
    void setAppuntiString(const std::optional<QString>& value) { setText(kAppuntiString, value); }
    std::optional<QString> paroleString() const { return text(kParoleString); }
    void setParoleString(const std::optional<QString>& value) { setText(kParoleString, value); }
    bool isFresh() const { return boolean(kIsFresh); }
    void setIsFresh(bool value) { setValueAt(kIsFresh, value); }
};

} // namespace lumi
