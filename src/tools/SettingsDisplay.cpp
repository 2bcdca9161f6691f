// SPDX-License-Identifier: GPL-3.0-or-later
// The word-display options (keys, values, defaults, per-scope lists) and their menu titles.
#include "tools/Settings.h"
#include "tools/SettingsState.h"

#include "platform/UserDefaults.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

namespace lumi {

using namespace settings_detail;

namespace {

// Translates the word-display options between their enums, the texts kept in the user defaults and
// the menu titles. Two static tables hold the mapping, and the lookups scan them from the top. A
// read builds a storage key, parses the stored text through the value table and falls back to a
// default when nothing usable is found; a write puts raw text under the same key. Scoped options
// add a scope to the key, and scoped lists are stored as raw texts joined by commas. Menu titles
// also depend on shared state, because the memory mode is asked through the installed query.
struct KeyInfo {
    Settings::Key key;
    const char* raw;
    // Empty for a key without a single default; singleDefault then answers just as it does for a
    // key that is not in the table.
    std::optional<Settings::Value> def;
};

const QList<KeyInfo>& keyTable() {
    using K = Settings::Key;
    using V = Settings::Value;
    // The raw names become part of the storage keys, so renaming one leaves the values saved under
    // the old name unread. The row order is the order allKeys returns.
    static const QList<KeyInfo> t = {
        {K::Order, "Preference_mOptionOrder", V::order_origin},
        {K::DisplayingMode, "Preference_WordDisplaying_DisplayingMode", V::displaying_mode_default},
        {K::ImageVisibility, "Preference_mOptionDisplayImage", V::image_hide},
        {K::ImageAutoDownload, "Preference_mOptionImageAutoDownload", V::image_auto_download_off},
        {K::ShortMean, "ShortMean", V::short_mean_off},
        {K::ImageInDetail_Visibility, "ImageInDetail_Visibility", V::image_in_detail_hide},
        {K::ImageInDetail_AutoDownload, "ImageInDetail_AutoDownload", V::image_in_detail_auto_download_off},
        {K::Mark, "Preference_mOptionDisplayMark", V::mark_shown},
        {K::MemoManual, "MemoManual", V::memo_manual_off},
        {K::Memo, "Preference_mOptionMemo", std::nullopt},
        {K::CurveMemos, "Preference_mOptionCurveMemos", std::nullopt},
        {K::MemoMode, "MemoMode", V::memo_mode_normal},
    };
    return t;
}

struct ValueInfo {
    Settings::Value value;
    QString raw;
    QString title; // empty: the raw value is the title
};

const QList<ValueInfo>& valueTable() {
    using V = Settings::Value;
    // The raw texts are what is stored and parsed, including the Chinese ones that also serve as
    // titles, so rewording one makes saved values unknown. A raw text must not contain an ASCII
    // comma, because the scoped lists are split at it.
    static const QList<ValueInfo> t = {
        {V::order_time_pass, "按时间顺序 显示", {}},
        {V::order_time_reverse, "按时间倒序 显示", {}},
        {V::order_char_pass, "按首字母顺序 显示", {}},
        {V::order_char_reverse, "按首字母倒序 显示", {}},
        {V::order_shuffle, "随机 显示", {}},
        {V::order_origin, "按原文 显示", {}},
        {V::displaying_mode_only_index, "只显示单词", {}},
        {V::displaying_mode_only_mean, "只显示释义", {}},
        {V::displaying_mode_default, "全部显示", {}},
        {V::image_shown, "image_shown", "显示图片"},
        {V::image_hide, "image_hide", {}},
        {V::short_mean_on, "short_mean_on", "精简释义"},
        {V::short_mean_off, "short_mean_off", {}},
        {V::image_auto_download_on, "image_auto_download_on", "自动下载缺失图片"},
        {V::image_auto_download_off, "image_auto_download_off", {}},
        {V::image_manual_download, "image_manual_download", "开启图片并自动下载"},
        {V::image_in_detail_shown, "image_in_detail_shown", "在释义界面显示图片"},
        {V::image_in_detail_hide, "image_in_detail_hide", {}},
        {V::image_in_detail_auto_download_on, "image_in_detail_auto_download_on",
         "在释义界面自动下载缺失图片"},
        {V::image_in_detail_auto_download_off, "image_in_detail_auto_download_off", {}},
        {V::curve_memo_start, "memo_start", "开始记忆"},
        {V::curve_memo_known, "memo_known", "正在巩固"},
        {V::curve_memo_familiar, "memo_familiar", "已牢记"},
        {V::curve_memo_danger, "memo_danger", "遗忘严重"},
        {V::curve_memo_untracked, "memo_untracked", "未记忆"},
        {V::memo_manual_on, "memo_manual_on", "关闭背单词自动添加记忆"},
        {V::memo_manual_off, "memo_manual_off", {}},
        {V::mark_shown, "memo_mark_shown", "显示单词卡片记忆标记"},
        {V::mark_hide, "memo_mark_hide", {}},
        {V::memo_mode_curve, "memo_mode_curve", "艾宾浩斯(会随时间遗忘)"},
        {V::memo_mode_normal, "memo_mode_normal", {}},
        {V::tansfer_memo, QString::fromUtf8("\xF0\x9F\x9A\x9A 使单词记忆全局一致"), {}},
    };
    return t;
}

// Used by the scoped list reader when it finds no usable value for CurveMemos; the danger and
// untracked states are left out of it.
const QList<Settings::Value>& curveMemosDefault() {
    static const QList<Settings::Value> d = {Settings::Value::curve_memo_start,
                                             Settings::Value::curve_memo_known,
                                             Settings::Value::curve_memo_familiar};
    return d;
}

// The word list's memory mode, through the query app installs (false when it is not installed).
bool normalMemoMode() {
    Settings::StudyQueries queries;
    {
        // The query is copied under the lock and called after the lock is released. QMutex is not
        // recursive by default, so a query that came back to this state while the lock was held
        // would deadlock.
        QMutexLocker l(&state().lock);
        queries = state().studyQueries;
    }
    return queries.wordListInNormalMemoMode && queries.wordListInNormalMemoMode();
}

} // namespace

// ---- word-display options and menu titles ----

QString Settings::rawValue(Key key) {
    for (const auto& k : keyTable())
        if (k.key == key) return QString::fromLatin1(k.raw);
    // A key missing from the table gives an empty text rather than an error.
    return {};
}

QString Settings::rawValue(Value value) {
    for (const auto& v : valueTable())
        if (v.value == value) return v.raw;
    return {};
}

std::optional<Settings::Key> Settings::keyFromRawValue(const QString& text) {
    for (const auto& k : keyTable())
        if (text == QLatin1String(k.raw)) return k.key;
    return std::nullopt;
}

// The match is exact and case-sensitive. Unknown text gives no value, which readValue turns into
// the default and the list reader skips.
std::optional<Settings::Value> Settings::valueFromRawValue(const QString& text) {
    for (const auto& v : valueTable())
        if (v.raw == text) return v.value;
    return std::nullopt;
}

QList<Settings::Key> Settings::allKeys() {
    QList<Key> out;
    for (const auto& k : keyTable())
        out << k.key;
    return out;
}

QList<Settings::Value> Settings::allValues() {
    QList<Value> out;
    for (const auto& v : valueTable())
        out << v.value;
    return out;
}

static std::optional<Settings::Value> singleDefault(Settings::Key key) {
    for (const auto& k : keyTable())
        if (k.key == key) return k.def;
    return std::nullopt;
}

// Keys without a single default (Memo, CurveMemos) read as the first value of their list
// default, or the memory state "memo_start": no caller reads them that way.
static Settings::Value defaultValue(Settings::Key key) {
    if (const auto d = singleDefault(key)) return *d;
    return Settings::Value::curve_memo_start;
}

QString Settings::displayingKey(Key key) {
    return makeUniqueKeyWithPreferenceKey(rawValue(key), true);
}

// With scope "a", ShortMean gives "ShortMean-a-" followed by the suffix. Readers and writers of
// scoped options both come through here, so a change of the format cuts off what is already
// stored.
QString Settings::scopedDisplayingKey(const QString& scope, Key key) {
    return rawValue(key) + "-" + scope + "-" + userVersionSuffix();
}

// Missing text and unrecognised text both end in the default, and the default is not written back
// to the store.
static Settings::Value readValue(const QString& storageKey, Settings::Key key) {
    if (const auto text = storedText(storageKey))
        if (const auto v = Settings::valueFromRawValue(*text)) return *v;
    return defaultValue(key);
}

Settings::Value Settings::getDisplayingValueWithKey(Key key) {
    return readValue(displayingKey(key), key);
}

Settings::Value Settings::getScopedDisplayingValueWithKey(const QString& scope, Key key) {
    return readValue(scopedDisplayingKey(scope, key), key);
}

QList<Settings::Value> Settings::getScopedDisplayingValuesWithKey(const QString& scope, Key key) {
    QList<Value> values;
    if (const auto text = storedText(scopedDisplayingKey(scope, key))) {
        // Pieces are not trimmed: "memo_start, memo_known" yields only memo_start, since the
        // second piece begins with a space. Order and duplicates are kept.
        for (const QString& piece : text->split(','))
            if (const auto v = valueFromRawValue(piece)) values << *v;
    }
    // An empty stored list reads the same as no stored list. CurveMemos then gives its three
    // states, a key with a single default gives a list of that one value, and Memo gives an empty
    // list.
    if (!values.isEmpty()) return values;
    if (key == Key::CurveMemos) return curveMemosDefault();
    if (const auto d = singleDefault(key)) return {*d};
    return {};
}

// The raw text is stored unchecked; text that is not in the value table reads back as the default.
void Settings::setDisplayingValueWithKey(Key key, const QString& raw) {
    defaults().setString(displayingKey(key), raw);
}

void Settings::setScopedDisplayingValueWithKey(const QString& scope, Key key, const QString& raw) {
    defaults().setString(scopedDisplayingKey(scope, key), raw);
}

void Settings::setScopedDisplayingValuesWithKey(const QString& scope, Key key, const QList<Value>& values) {
    QStringList raws;
    for (Value v : values)
        raws << rawValue(v);
    defaults().setString(scopedDisplayingKey(scope, key), raws.join(','));
}

void Settings::toggleScopedDisplayingValueWithKey(const QString& scope, Key key, Value value) {
    // The toggle starts from the list as read, defaults included. With nothing stored for
    // CurveMemos, toggling curve_memo_danger writes
    // "memo_start,memo_known,memo_familiar,memo_danger", while toggling curve_memo_known writes
    // "memo_start,memo_familiar".
    QList<Value> values = getScopedDisplayingValuesWithKey(scope, key);
    if (values.contains(value))
        values.removeAll(value);
    else
        values.append(value);
    setScopedDisplayingValuesWithKey(scope, key, values);
}

QString Settings::getMenuTitleWithDisplayingValue(Value value) {
    QString title;
    for (const auto& v : valueTable())
        if (v.value == value) title = v.title;
    // Values without a title of their own return here, before the memory mode is asked.
    if (title.isEmpty()) return rawValue(value);
    if (normalMemoMode()) {
        // The table is keyed by the title text, so a memory title changed in valueTable must be
        // changed here too. In normal mode curve_memo_danger goes from "遗忘严重" to "陌生"; titles that
        // are not listed pass through unchanged.
        static const QHash<QString, QString> second = {{"未记忆", "未记忆"},
                                                       {"遗忘严重", "陌生"},
                                                       {"开始记忆", "认识"},
                                                       {"正在巩固", "巩固"},
                                                       {"已牢记", "熟悉"}};
        return second.value(title, title);
    }
    return title;
}

// The keys must equal the raw texts of the five curve_memo values, since
// getMemoValueWithDisplayingValue looks them up by that text.
const QHash<QString, qint16>& Settings::memo_values() {
    static const QHash<QString, qint16> table = {{"memo_untracked", -1},
                                                 {"memo_danger", 0},
                                                 {"memo_start", 1},
                                                 {"memo_known", 3},
                                                 {"memo_familiar", 5}};
    return table;
}

std::optional<qint16> Settings::getMemoValueWithDisplayingValue(Value value) {
    const QString raw = rawValue(value);
    auto it = memo_values().constFind(raw);
    if (it == memo_values().constEnd()) return std::nullopt;
    // A value needs both a row in memo_values and a case here: curve_memo_known has the raw text
    // "memo_known" and gives 3. A new memory state added in only one of the two places yields no
    // number.
    switch (value) {
    case Value::curve_memo_start:
    case Value::curve_memo_known:
    case Value::curve_memo_familiar:
    case Value::curve_memo_danger:
    case Value::curve_memo_untracked:
        return *it;
    default:
        return std::nullopt;
    }
}

} // namespace lumi
