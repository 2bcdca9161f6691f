// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's preferences: every key is named, built and read here, per user and version.
// Class-level state is kept under a lock: the option readers also run on a global queue.
#include "tools/CustomLanguage.h"
#include "tools/IndexPath.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

namespace lumi {

namespace platform {
class UserDefaults;
}

class Settings {
public:
    // ---- constants ----
    static QString APP_NAME(); // "lumivocare_mul"
    static double CURRENT_VERSION();
    static double CURRENT_BUILD();
    // The version as the shortest decimal text that reads back as the same number ("1.0").
    static QString versionText();

    static platform::UserDefaults& defaults();
    // Tests: forget the class-level state (the store itself is reset by its own call).
    static void resetForTests();

    // ---- keys ----
    static inline const QString kUserEmail = QStringLiteral("USER-EMAIL");
    static inline const QString kNickName = QStringLiteral("NICK-NAME");
    static inline const QString kPassWord = QStringLiteral("PASS-WORD");
    static inline const QString kPreferredLanguage = QStringLiteral("PREFERRED-LANGUAGE");
    static inline const QString kCustomSearchLanguage = QStringLiteral("CUSTOM-SEARCH-LANGUAGE");
    static inline const QString kCurrentListIndexPath = QStringLiteral("CURRENT-LIST-INDEXPATH-");
    static inline const QString kWindowSize = QStringLiteral("WINDOW-SIZE");
    static inline const QString kExWindowSize = QStringLiteral("EX-WINDOW-SIZE");
    static inline const QString kLatestSkipDay = QStringLiteral("LATEST-SKIP-DAY");
    static inline const QString kSkipedDays = QStringLiteral("SKIPED-DAYS-");
    static inline const QString kAutoUploadedDate = QStringLiteral("AUTO-UPLOADED-DATE");
    static inline const QString kNoticeTouchDownVoiceButton =
        QStringLiteral("NOTICE: TOUCH-DOWN-VOICE-BUTTON");
    static inline const QString kNoticeVoiceMenu = QStringLiteral("NOTICE: VOICE-MENU");
    static inline const QString kNoticeCookie = QStringLiteral("NOTICE: COOKIE");
    static inline const QString kLegacySearch = QStringLiteral("LEGACY-SEARCH");
    // The keyring item of the account password.
    static inline const QString kPasswordSecret = QStringLiteral("account-password");

    // Stem, "-", the stored e-mail (or "unknown_user"), then the version text when asked.
    static QString makeUniqueKeyWithPreferenceKey(const QString& stem, bool withVersion);
    // The user part followed by the version text, for keys whose stem already ends in "-".
    static QString userVersionSuffix();

    // ---- class-level state ----
    static std::optional<QString> mUserEmail();
    static void setMUserEmail(const std::optional<QString>& email);
    static std::optional<QString> mPassWord();
    static void setMPassWord(const std::optional<QString>& password);
    static std::optional<QString> mNickName();
    static void setMNickName(const std::optional<QString>& nickName);
    static QString mPreferredLanguage();
    static void setMPreferredLanguage(const QString& language);

    // ---- the user ----
    // Loads the stored e-mail and nick-name. The password stays in the keyring until a login
    // asks for it (requestPassword); a password left in the old plain form is moved into the
    // keyring, and this run knows it.
    static void getUserInfo();
    // The stored password, read from the keyring the first time it is needed, without waiting:
    // answers on the main thread, at once when this run knows it already. A read that failed
    // (its prompt cancelled, no keyring) is not asked again in this run: none.
    static void requestPassword(std::function<void(std::optional<QString>)> done);
    static QString getUserEmailString();
    static void saveUserInfoWithUserEmail(const std::optional<QString>& userEmail,
                                          const std::optional<QString>& passWord,
                                          const std::optional<QString>& nickName);

    // ---- languages ----
    static QString getPreferredLanguage();
    static void setPreferredLanguageWithLanguage(const QString& language);
    static QString getPreferredVoiceLanguage();
    static std::optional<CustomLanguage> getCustomSearchLanguage();

    // ---- the current list ----
    static void setCurrentListIndexWithIndexPath(const IndexPath& indexPath);
    // The stored list; a list that the study model does not hold answers the first list.
    static IndexPath getCurrentLsitIndex();

    // ---- what the preferences ask of the study pages ----
    // The study model and the word list sit above the preferences: app installs these at
    // start-up (LayerSeams). Unset, the model holds no list and the word list is not shown.
    struct StudyQueries {
        std::function<qsizetype()> studyListCount;        // lists of the study model
        std::function<qsizetype()> studyBookChapterCount; // book chapters of the study model
        // True while the word list is shown and counts memories the normal (not curve) way.
        std::function<bool()> wordListInNormalMemoMode;
    };
    static void setStudyQueries(StudyQueries queries);

    // ---- window frames ----
    static void setWindowSizeWithSize(const QRectF& frame);
    static void setExWindowSizeWithSize(const QRectF& frame);
    static std::optional<QRectF> getWindowSize();

    // ---- update check and upload days ----
    static std::optional<QString> getLatestSkipDay();
    static void setLatestSkipDayWithDateString(const QString& day);
    static QString getSkipedDays();
    static void setSkipedDaysWithDaysString(const QString& days);
    static void setTodayHasAutoUploaded();
    static bool getTodayHasAutoUploaded();

    // ---- one-time notices ----
    static void setNoticedForTouchDownVoiceButtonWithValue(bool value);
    static bool getNoticedForTouchDownVoiceButton();
    static void setNoticedForVoiceMenuWithValue(bool value);
    static bool getNoticedForVoiceMenu();
    static void setNoticedForCookieWithValue(bool value);
    static bool getNoticedForCookie();

    // ---- legacy search ----
    static void setLegacySearchWithLegacy(bool legacy);
    static bool getLegacySearch();

    // ---- word-display options ----
    enum class WordDisplaying_Key {
        Order,
        DisplayingMode,
        ImageVisibility,
        ImageAutoDownload,
        ShortMean,
        ImageInDetail_Visibility,
        ImageInDetail_AutoDownload,
        Mark,
        MemoManual,
        Memo,
        CurveMemos,
        MemoMode,
    };
    enum class WordDisplaying_Value {
        order_time_pass,
        order_time_reverse,
        order_char_pass,
        order_char_reverse,
        order_shuffle,
        order_origin,
        displaying_mode_only_index,
        displaying_mode_only_mean,
        displaying_mode_default,
        image_shown,
        image_hide,
        short_mean_on,
        short_mean_off,
        image_auto_download_on,
        image_auto_download_off,
        image_manual_download,
        image_in_detail_shown,
        image_in_detail_hide,
        image_in_detail_auto_download_on,
        image_in_detail_auto_download_off,
        curve_memo_start,
        curve_memo_known,
        curve_memo_familiar,
        curve_memo_danger,
        curve_memo_untracked,
        memo_manual_on,
        memo_manual_off,
        mark_shown,
        mark_hide,
        memo_mode_curve,
        memo_mode_normal,
        tansfer_memo,
    };
    using Key = WordDisplaying_Key;
    using Value = WordDisplaying_Value;

    static QString rawValue(Key key);
    static QString rawValue(Value value);
    static std::optional<Key> keyFromRawValue(const QString& text);
    static std::optional<Value> valueFromRawValue(const QString& text);
    static QList<Key> allKeys();
    static QList<Value> allValues();

    static Value getDisplayingValueWithKey(Key key);
    static Value getScopedDisplayingValueWithKey(const QString& scope, Key key);
    static QList<Value> getScopedDisplayingValuesWithKey(const QString& scope, Key key);
    static void setDisplayingValueWithKey(Key key, const QString& rawValue);
    static void setScopedDisplayingValueWithKey(const QString& scope, Key key, const QString& rawValue);
    static void setScopedDisplayingValuesWithKey(const QString& scope, Key key, const QList<Value>& values);
    static void toggleScopedDisplayingValueWithKey(const QString& scope, Key key, Value value);
    static QString getMenuTitleWithDisplayingValue(Value value);
    static std::optional<qint16> getMemoValueWithDisplayingValue(Value value);
    // Memory state name → level: untracked -1, danger 0, start 1, known 3, familiar 5.
    static const QHash<QString, qint16>& memo_values();

    // The option keys as stored (for tests and the options cache).
    static QString displayingKey(Key key);
    static QString scopedDisplayingKey(const QString& scope, Key key);
};

} // namespace lumi
