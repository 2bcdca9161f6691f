// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Word: one word in one list (the same written word may stand in several lists).
// A typed view over a store object: each attribute has a getter named after it (`unico_id()`)
// and a setter named "set" plus the attribute name with a capital first letter
// (`setUnico_id(...)`). Texts may be absent (std::nullopt); Booleans and 16-bit integers always
// hold a value. A 16-bit value outside its range is clamped by the store.
#include "platform/ObjectStore.h"

namespace lumi {

class Word : public platform::ManagedObject {
public:
    explicit Word(const platform::EntityDescription* entity) : ManagedObject(entity) {}
    // The entity as the store declares it, attributes in this order.
    static platform::EntityDescription entityDescription();

    enum Attribute {
        kBeing = 0,
        kCreated_at = 1,
        kMemo = 2,
        kOrder_id = 3,
        kParent_list_unico_id = 4,
        kParent_user_email = 5,
        kPreferred_language = 6,
        kWord_key = 7,
        kWord_string = 8,
        kIs_fresh = 9,
        kCurve_points = 10,
    };

    std::optional<QString> being() const { return text(kBeing); }
    void setBeing(const std::optional<QString>& value) { setText(kBeing, value); }
    std::optional<QString> created_at() const { return text(kCreated_at); }
    void setCreated_at(const std::optional<QString>& value) { setText(kCreated_at, value); }
    qint16 memo() const { return integer16(kMemo); }
    void setMemo(int value) { setValueAt(kMemo, value); }
    qint16 order_id() const { return integer16(kOrder_id); }
    void setOrder_id(int value) { setValueAt(kOrder_id, value); }
    std::optional<QString> parent_list_unico_id() const { return text(kParent_list_unico_id); }
    void setParent_list_unico_id(const std::optional<QString>& value) {
        setText(kParent_list_unico_id, value);
    }
    std::optional<QString> parent_user_email() const { return text(kParent_user_email); }
    void setParent_user_email(const std::optional<QString>& value) { setText(kParent_user_email, value); }
    std::optional<QString> preferred_language() const { return text(kPreferred_language); }
    void setPreferred_language(const std::optional<QString>& value) { setText(kPreferred_language, value); }
    std::optional<QString> word_key() const { return text(kWord_key); }
    void setWord_key(const std::optional<QString>& value) { setText(kWord_key, value); }
    std::optional<QString> word_string() const { return text(kWord_string); }
    void setWord_string(const std::optional<QString>& value) { setText(kWord_string, value); }
    bool is_fresh() const { return boolean(kIs_fresh); }
    void setIs_fresh(bool value) { setValueAt(kIs_fresh, value); }
    std::optional<QString> curve_points() const { return text(kCurve_points); }
    void setCurve_points(const std::optional<QString>& value) { setText(kCurve_points, value); }
};

} // namespace lumi
