// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/Settings.h"
#include "tools/ToolsLog.h"

#include "data/StudyDataController.h"
#include "platform/Bundle.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "study/WordsOptionsPopVCor.h"
#include "study/WordsVCor.h"
#include "tools/MyDateFormatter.h"
#include "tools/SupportTools.h"
#include "tools/TimeController.h"

#include <QDataStream>
#include <QDebug>
#include <QIODevice>
#include <QLocale>
#include <QMutex>

namespace lumi {

namespace {

// Class-level state, shared by the main thread and the option readers on a global queue.
struct State {
    QMutex lock;
    std::optional<QString> userEmail;
    std::optional<QString> passWord;
    std::optional<QString> nickName;
    QString preferredLanguage = QStringLiteral("it");
    enum class Legacy { NotRead, Off, On } legacy = Legacy::NotRead;
};

State& state() {
    static State s; // one-time creation is thread-safe
    return s;
}

const QString kUnknownUser = QStringLiteral("unknown_user");

struct KeyInfo {
    Settings::Key key;
    const char* raw;
    std::optional<Settings::Value> def;
};

const QList<KeyInfo>& keyTable() {
    using K = Settings::Key;
    using V = Settings::Value;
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

const QList<Settings::Value>& curveMemosDefault() {
    static const QList<Settings::Value> d = {Settings::Value::curve_memo_start,
                                             Settings::Value::curve_memo_known,
                                             Settings::Value::curve_memo_familiar};
    return d;
}

std::optional<QString> storedText(const QString& key) {
    return Settings::defaults().string(key);
}

} // namespace

// ---- constants ----

QString Settings::APP_NAME() {
    return QStringLiteral("lumivocare_mul");
}

double Settings::CURRENT_VERSION() {
    return platform::Bundle::shortVersion().toDouble();
}
double Settings::CURRENT_BUILD() {
    return platform::Bundle::buildNumber().toDouble();
}

QString Settings::versionText() {
    QString text = QString::number(CURRENT_VERSION(), 'g', QLocale::FloatingPointShortest);
    if (!text.contains('.') && !text.contains('e')) text += QStringLiteral(".0");
    return text;
}

platform::UserDefaults& Settings::defaults() {
    return platform::UserDefaults::standard();
}

void Settings::resetForTests() {
    State& s = state();
    QMutexLocker l(&s.lock);
    s.userEmail.reset();
    s.passWord.reset();
    s.nickName.reset();
    s.preferredLanguage = QStringLiteral("it");
    s.legacy = State::Legacy::NotRead;
}

// ---- keys ----

static QString refreshedUserPart() {
    const std::optional<QString> email = storedText(Settings::kUserEmail);
    State& s = state();
    {
        QMutexLocker l(&s.lock);
        s.userEmail = email;
    }
    return email ? *email : kUnknownUser;
}

QString Settings::makeUniqueKeyWithPreferenceKey(const QString& stem, bool withVersion) {
    return stem + "-" + refreshedUserPart() + (withVersion ? versionText() : QString());
}

QString Settings::userVersionSuffix() {
    return refreshedUserPart() + versionText();
}

// ---- class-level state ----

std::optional<QString> Settings::mUserEmail() {
    QMutexLocker l(&state().lock);
    return state().userEmail;
}
void Settings::setMUserEmail(const std::optional<QString>& email) {
    QMutexLocker l(&state().lock);
    state().userEmail = email;
}
std::optional<QString> Settings::mPassWord() {
    QMutexLocker l(&state().lock);
    return state().passWord;
}
void Settings::setMPassWord(const std::optional<QString>& password) {
    QMutexLocker l(&state().lock);
    state().passWord = password;
}
std::optional<QString> Settings::mNickName() {
    QMutexLocker l(&state().lock);
    return state().nickName;
}
void Settings::setMNickName(const std::optional<QString>& nickName) {
    QMutexLocker l(&state().lock);
    state().nickName = nickName;
}
QString Settings::mPreferredLanguage() {
    QMutexLocker l(&state().lock);
    return state().preferredLanguage;
}
void Settings::setMPreferredLanguage(const QString& language) {
    QMutexLocker l(&state().lock);
    state().preferredLanguage = language;
}

// ---- the user ----

void Settings::getUserInfo() {
    setMUserEmail(storedText(kUserEmail));
    auto& secrets = platform::SecretStore::shared();
    if (const auto old = storedText(kPassWord)) {
        // Move a password left in the old plain form into the keyring; the plain copy is
        // removed only once the keyring holds it, so a failure loses nothing, and this run
        // still knows the password.
        if (secrets.writeSecret(kPasswordSecret, *old)) {
            defaults().remove(kPassWord);
        } else {
            qCWarning(lcTools).noquote() << "the old password stays until the keyring accepts it";
            setMPassWord(*old);
            setMNickName(storedText(kNickName));
            return;
        }
    }
    setMPassWord(secrets.readSecret(kPasswordSecret));
    setMNickName(storedText(kNickName));
}

QString Settings::getUserEmailString() {
    const auto email = mUserEmail();
    return email ? *email : kUnknownUser;
}

void Settings::saveUserInfoWithUserEmail(const std::optional<QString>& userEmail,
                                         const std::optional<QString>& passWord,
                                         const std::optional<QString>& nickName) {
    setMUserEmail(userEmail);
    setMPassWord(passWord);
    setMNickName(nickName);
    auto& secrets = platform::SecretStore::shared();
    if (userEmail || nickName) {
        if (userEmail)
            defaults().setString(kUserEmail, *userEmail);
        else
            defaults().remove(kUserEmail);
        if (passWord) {
            if (!secrets.writeSecret(kPasswordSecret, *passWord))
                qCWarning(lcTools).noquote() << "the keyring did not take the password";
        } else {
            secrets.removeSecret(kPasswordSecret);
        }
        if (nickName)
            defaults().setString(kNickName, *nickName);
        else
            defaults().remove(kNickName);
    } else {
        defaults().remove(kUserEmail);
        secrets.removeSecret(kPasswordSecret);
        defaults().remove(kNickName);
    }
}

// ---- languages ----

QString Settings::getPreferredLanguage() {
    const auto stored = storedText(kPreferredLanguage);
    const QString language = stored ? *stored : QStringLiteral("it");
    setMPreferredLanguage(language);
    return language;
}

void Settings::setPreferredLanguageWithLanguage(const QString& language) {
    setMPreferredLanguage(language);
    defaults().setString(kPreferredLanguage, language);
}

QString Settings::getPreferredVoiceLanguage() {
    const QString language = getPreferredLanguage();
    if (language == QLatin1String("fr")) return QStringLiteral("fr-FR");
    if (language == QLatin1String("en")) return QStringLiteral("en-IE");
    return QStringLiteral("it-IT");
}

std::optional<CustomLanguage> Settings::getCustomSearchLanguage() {
    const auto stored = storedText(kCustomSearchLanguage);
    if (!stored) return std::nullopt;
    return customLanguageFromRawValue(*stored);
}

// ---- the current list ----

void Settings::setCurrentListIndexWithIndexPath(const IndexPath& indexPath) {
    const auto text =
        SupportTools::encodeJsonFrom(QJsonObject{{"section", indexPath.section}, {"row", indexPath.item}});
    if (!text) return;
    defaults().setString(kCurrentListIndexPath + userVersionSuffix(), *text);
}

IndexPath Settings::getCurrentLsitIndex() {
    const IndexPath fallback{0, 0};
    const auto text = storedText(kCurrentListIndexPath + userVersionSuffix());
    if (!text) return fallback;
    const auto object = SupportTools::decodeJsonToDictionaryWithJsonString(*text);
    if (!object) return fallback;
    // The object must map texts to integers only, and hold both members.
    for (auto it = object->begin(); it != object->end(); ++it) {
        const QJsonValue v = it.value();
        if (!v.isDouble() || v.toDouble() != static_cast<double>(v.toInteger())) return fallback;
    }
    if (!object->contains("section") || !object->contains("row")) return fallback;
    const IndexPath path{static_cast<int>(object->value("section").toInteger()),
                         static_cast<int>(object->value("row").toInteger())};
    if (path.section < 0) return path;
    auto& model = StudyDataController::shared();
    if (path.section == 0) return path.item < model.studyLists.size() ? path : fallback;
    if (path.section == 1) return path.item < model.studyBookChapters.size() ? path : fallback;
    return fallback;
}

// ---- window frames ----

static QByteArray archiveRect(const QRectF& r) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << QByteArray("rect") << r.x() << r.y() << r.width() << r.height();
    return data;
}

void Settings::setWindowSizeWithSize(const QRectF& frame) {
    defaults().setBytes(kWindowSize, archiveRect(frame));
}
void Settings::setExWindowSizeWithSize(const QRectF& frame) {
    defaults().setBytes(kExWindowSize, archiveRect(frame));
}

std::optional<QRectF> Settings::getWindowSize() {
    const auto data = defaults().bytes(kWindowSize);
    if (!data) return std::nullopt;
    QDataStream in(*data);
    in.setVersion(QDataStream::Qt_6_0);
    QByteArray tag;
    double x = 0, y = 0, w = 0, h = 0;
    in >> tag >> x >> y >> w >> h;
    if (in.status() != QDataStream::Ok || tag != "rect") return std::nullopt;
    return QRectF(x, y, w, h);
}

// ---- update check and upload days ----

std::optional<QString> Settings::getLatestSkipDay() {
    return storedText(kLatestSkipDay);
}
void Settings::setLatestSkipDayWithDateString(const QString& day) {
    defaults().setString(kLatestSkipDay, day);
}
QString Settings::getSkipedDays() {
    return storedText(kSkipedDays + userVersionSuffix()).value_or(QString());
}
void Settings::setSkipedDaysWithDaysString(const QString& days) {
    defaults().setString(kSkipedDays + userVersionSuffix(), days);
}
void Settings::setTodayHasAutoUploaded() {
    defaults().setString(kAutoUploadedDate, TimeController::makeCurrentTimeStringByDay());
}
bool Settings::getTodayHasAutoUploaded() {
    const auto stored = storedText(kAutoUploadedDate);
    return stored && *stored == TimeController::makeCurrentTimeStringByDay();
}

// ---- one-time notices ----

void Settings::setNoticedForTouchDownVoiceButtonWithValue(bool v) {
    defaults().setBool(kNoticeTouchDownVoiceButton, v);
}
bool Settings::getNoticedForTouchDownVoiceButton() {
    return defaults().boolean(kNoticeTouchDownVoiceButton).value_or(false);
}
void Settings::setNoticedForVoiceMenuWithValue(bool v) {
    defaults().setBool(kNoticeVoiceMenu, v);
}
bool Settings::getNoticedForVoiceMenu() {
    return defaults().boolean(kNoticeVoiceMenu).value_or(false);
}
void Settings::setNoticedForCookieWithValue(bool v) {
    defaults().setBool(kNoticeCookie, v);
}
bool Settings::getNoticedForCookie() {
    return defaults().boolean(kNoticeCookie).value_or(false);
}

// ---- legacy search ----

void Settings::setLegacySearchWithLegacy(bool legacy) {
    {
        QMutexLocker l(&state().lock);
        state().legacy = legacy ? State::Legacy::On : State::Legacy::Off;
    }
    defaults().setBool(kLegacySearch, legacy);
}

bool Settings::getLegacySearch() {
    {
        QMutexLocker l(&state().lock);
        if (state().legacy != State::Legacy::NotRead) return state().legacy == State::Legacy::On;
    }
    const auto stored = defaults().boolean(kLegacySearch);
    if (!stored) return true; // not cached: the store is read again next time
    QMutexLocker l(&state().lock);
    state().legacy = *stored ? State::Legacy::On : State::Legacy::Off;
    return *stored;
}

// ---- word-display options ----

QString Settings::rawValue(Key key) {
    for (const auto& k : keyTable())
        if (k.key == key) return QString::fromLatin1(k.raw);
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

QString Settings::scopedDisplayingKey(const QString& scope, Key key) {
    return rawValue(key) + "-" + scope + "-" + userVersionSuffix();
}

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
        for (const QString& piece : text->split(','))
            if (const auto v = valueFromRawValue(piece)) values << *v;
    }
    if (!values.isEmpty()) return values;
    if (key == Key::CurveMemos) return curveMemosDefault();
    if (const auto d = singleDefault(key)) return {*d};
    return {};
}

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
    if (title.isEmpty()) return rawValue(value);
    if (WordsVCor::holder() && WordsOptionsPopVCor::memoMode() == Value::memo_mode_normal) {
        static const QHash<QString, QString> second = {{"未记忆", "未记忆"},
                                                       {"遗忘严重", "陌生"},
                                                       {"开始记忆", "认识"},
                                                       {"正在巩固", "巩固"},
                                                       {"已牢记", "熟悉"}};
        return second.value(title, title);
    }
    return title;
}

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
