// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Appunto: the user's note on a written word; one note serves every list that holds the word.
// A typed view over a store object: each attribute has a getter named after it (`unico_id()`)
// and a setter named "set" plus the attribute name with a capital first letter
// (`setUnico_id(...)`). Texts may be absent (std::nullopt); Booleans and 16-bit integers always
// hold a value. A 16-bit value outside its range is clamped by the store.
#include "platform/ObjectStore.h"

namespace lumi {

class Appunto : public platform::ManagedObject {
public:
    explicit Appunto(const platform::EntityDescription* entity) : ManagedObject(entity) {}
    // The entity as the store declares it, attributes in this order.
    static platform::EntityDescription entityDescription();

    enum Attribute {
        kContent = 0,
        kIs_fresh = 1,
        kLikes = 2,
        kParent_user_email = 3,
        kParent_word = 4,
    };

    std::optional<QString> content() const { return text(kContent); }
    void setContent(const std::optional<QString>& value) { setText(kContent, value); }
    bool is_fresh() const { return boolean(kIs_fresh); }
    void setIs_fresh(bool value) { setValueAt(kIs_fresh, value); }
    std::optional<QString> likes() const { return text(kLikes); }
    void setLikes(const std::optional<QString>& value) { setText(kLikes, value); }
    std::optional<QString> parent_user_email() const { return text(kParent_user_email); }
    void setParent_user_email(const std::optional<QString>& value) { setText(kParent_user_email, value); }
    std::optional<QString> parent_word() const { return text(kParent_word); }
    void setParent_word(const std::optional<QString>& value) { setText(kParent_word, value); }
};

} // namespace lumi
