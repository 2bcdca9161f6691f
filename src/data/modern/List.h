// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// List: one word list or word book of a user.
// A typed view over a store object: each attribute has a getter named after it (`unico_id()`)
// and a setter named "set" plus the attribute name with a capital first letter
// (`setUnico_id(...)`). Texts may be absent (std::nullopt); Booleans and 16-bit integers always
// hold a value. A 16-bit value outside its range is clamped by the store.
#include "platform/ObjectStore.h"

namespace lumi {

class List : public platform::ManagedObject {
public:
    explicit List(const platform::EntityDescription* entity) : ManagedObject(entity) {}
    // The entity as the store declares it, attributes in this order.
    static platform::EntityDescription entityDescription();

    enum Attribute {
        kParent_cover_list_id = 0,
        kUnico_id = 1,
        kList_name = 2,
        kParent_user_email = 3,
        kBeing = 4,
        kIs_sharing = 5,
        kLikes = 6,
        kOrder_id = 7,
        kPreferred_language = 8,
        kCreated_at = 9,
        kIs_book = 10,
        kIs_fresh = 11,
    };

    std::optional<QString> parent_cover_list_id() const { return text(kParent_cover_list_id); }
    void setParent_cover_list_id(const std::optional<QString>& value) {
        setText(kParent_cover_list_id, value);
    }
    std::optional<QString> unico_id() const { return text(kUnico_id); }
    void setUnico_id(const std::optional<QString>& value) { setText(kUnico_id, value); }
    std::optional<QString> list_name() const { return text(kList_name); }
    void setList_name(const std::optional<QString>& value) { setText(kList_name, value); }
    std::optional<QString> parent_user_email() const { return text(kParent_user_email); }
    void setParent_user_email(const std::optional<QString>& value) { setText(kParent_user_email, value); }
    std::optional<QString> being() const { return text(kBeing); }
    void setBeing(const std::optional<QString>& value) { setText(kBeing, value); }
    bool is_sharing() const { return boolean(kIs_sharing); }
    void setIs_sharing(bool value) { setValueAt(kIs_sharing, value); }
    std::optional<QString> likes() const { return text(kLikes); }
    void setLikes(const std::optional<QString>& value) { setText(kLikes, value); }
    qint16 order_id() const { return integer16(kOrder_id); }
    void setOrder_id(int value) { setValueAt(kOrder_id, value); }
    std::optional<QString> preferred_language() const { return text(kPreferred_language); }
    void setPreferred_language(const std::optional<QString>& value) { setText(kPreferred_language, value); }
    std::optional<QString> created_at() const { return text(kCreated_at); }
    void setCreated_at(const std::optional<QString>& value) { setText(kCreated_at, value); }
    bool is_book() const { return boolean(kIs_book); }
    void setIs_book(bool value) { setValueAt(kIs_book, value); }
    bool is_fresh() const { return boolean(kIs_fresh); }
    void setIs_fresh(bool value) { setValueAt(kIs_fresh, value); }
};

} // namespace lumi
