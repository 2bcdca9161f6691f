// SPDX-License-Identifier: GPL-3.0-or-later
// Synchronisation with the study-data server, always one sequence and one at a time: upload
// the records changed since the last upload (several requests when many words wait), download
// the server's copy when it accepted, check the whole reply, back up the store and replace its
// lists, words and notes with the server's in one save. The login session (the shared cookie
// jar) tells the server whose data it is.
//
// Nothing here may lose a word: a reply is refused whole before anything is backed up or
// cleared; an edit made while a request is in flight is uploaded before the store is replaced;
// a failed save takes the store back to where it was before the sync.
#include "data/DataLog.h"
#include "data/StudyDataController.h"
#include "data/StudyUploadBatch.h"
#include "data/StudyUploadRules.h"
#include "data/modern/CoreDataManager.h"
#include "data/modern/WordKeys.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "tools/ServerInfo.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"

#include <QDebug>
#include <QHash>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QUrl>
#include <cmath>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace lumi {

namespace {

constexpr int kDefaultTimeoutMs = 60000;
// How often an upload is cut anew for a server that refused it as too large.
constexpr int kMaxRecuts = 6;
// How often the upload runs again because the data changed while the download was in flight.
constexpr int kMaxResends = 3;

const QString kUploadPath = QStringLiteral("/studydata/v2/upload");
const QString kDownloadPath = QStringLiteral("/studydata/v2/download");
const QString kSupportContactKey = QStringLiteral("SUPPORT-CONTACT");
const QString kDefaultSupportContact = QStringLiteral("lumivocare");
const QString kOk = QStringLiteral("好的");

struct SyncState {
    bool running = false;
    // Grows whenever a sequence ends; a reply of an ended sequence is dropped.
    quint64 generation = 0;
    bool shouldDownload = true;
    int resends = 0;
    // Whose sync this is; a reply that comes after a logout or another login is dropped.
    QString owner;
    // The store's change counter after the last collection, and the records that collection
    // sent, so that a change made afterwards is found before the store is replaced.
    quint64 changeCountAtCollection = 0;
    QHash<const platform::ManagedObject*, QJsonObject> lastSent;
    // The model's arrays are read again before the next collection (at the start, and when the
    // data changed while the download was in flight); between the rounds of one upload they are
    // current, since every edit commits.
    bool refetchBeforeCollection = true;
    // The most bytes an upload request carries: the default budget, lowered when the server
    // states a smaller limit.
    qsizetype budget = StudyUploadRules::kDefaultBodyBudget;
    int recuts = 0;
    // The session was renewed once in this sequence (a second 401 is not retried).
    bool renewedSession = false;
    // The upload's progress notice is showing.
    bool uploadNoticeShown = false;
};

SyncState& state() {
    static SyncState s;
    return s;
}

int& timeoutMs() {
    static int ms = kDefaultTimeoutMs;
    return ms;
}
std::function<void(const QString&, const QByteArray&)>& requestObserver() {
    static std::function<void(const QString&, const QByteArray&)> f;
    return f;
}
std::function<bool()>& loginCheck() {
    static std::function<bool()> f;
    return f;
}
StudyDataController::SessionRenewer& sessionRenewer() {
    static StudyDataController::SessionRenewer f;
    return f;
}
// The body limit the server stated last (its version check, or a refusal), 0 while unknown.
qsizetype& knownBodyLimit() {
    static qsizetype bytes = 0;
    return bytes;
}
qint64& replyLimit() {
    static qint64 bytes = platform::HttpClient::kSyncReplyLimit;
    return bytes;
}

StudyDataController& model() {
    return StudyDataController::shared();
}

void progress(const StudyDataNotice& notice) {
    emit StudyDataController::signalSource().syncProgressed(notice);
}

platform::ObjectStore& mainContext() {
    return CoreDataManager::shared().managedObjectContext();
}

QString helpSuffix() {
    const QString contact = Settings::defaults().string(kSupportContactKey).value_or(kDefaultSupportContact);
    return QStringLiteral("\n\n如需帮助请截屏然后微信联系") + contact;
}

void finish();

// Ends the sequence with the alert (and the pasteboard text) that says why.
void fail(const QString& title, const QString& message, const QString& button = kOk,
          const std::optional<QString>& pasteboard = std::nullopt) {
    finish();
    StudyDataNotice notice = StudyDataNotice::alert(title, message, button);
    notice.pasteboard = pasteboard;
    emit StudyDataController::signalSource().syncFinished(StudyDataOutcome::failed(notice));
}

// Ends the sequence without a word to the user.
void end(bool succeeded) {
    finish();
    emit StudyDataController::signalSource().syncFinished(succeeded ? StudyDataOutcome::ok()
                                                                    : StudyDataOutcome::failed());
}

void begin(bool shouldDownload) {
    SyncState& s = state();
    s.running = true;
    s.shouldDownload = shouldDownload;
    s.resends = 0;
    s.lastSent.clear();
    s.refetchBeforeCollection = true;
    s.recuts = 0;
    s.budget = knownBodyLimit() > 0 ? std::min(StudyUploadRules::kDefaultBodyBudget,
                                               StudyUploadRules::budgetBelow(knownBodyLimit()))
                                    : StudyUploadRules::kDefaultBodyBudget;
    s.renewedSession = false;
    s.uploadNoticeShown = false;
    s.owner = Settings::getUserEmailString();
}

// False (and the sequence ends) when the user logged out or another one logged in meanwhile.
bool stillTheSameUser(const char* step) {
    if (Settings::getUserEmailString() == state().owner) return true;
    qCWarning(lcData).noquote() << "the user changed while the" << step
                                << "was in flight; its reply is dropped and nothing is replaced";
    end(false);
    return false;
}

void finish() {
    SyncState& s = state();
    s.running = false;
    ++s.generation;
    s.lastSent.clear();
}

// What went wrong with a reply, for the alerts: the transport's error, or the HTTP status of an
// answer outside 2xx with the server's "result" text when it gave one; empty for a good answer.
QString errorOf(const platform::HttpClient::Reply& reply) {
    if (reply.tooLarge) return QStringLiteral("服务器的回复太大");
    if (!reply.error.isEmpty()) {
        switch (QNetworkReply::NetworkError(reply.networkError)) {
        case QNetworkReply::ConnectionRefusedError:
            return QStringLiteral("无法连接服务器（连接被拒绝）");
        case QNetworkReply::HostNotFoundError:
            return QStringLiteral("找不到服务器");
        case QNetworkReply::TimeoutError:
        case QNetworkReply::OperationCanceledError: // the transfer time-out ends a request so
            return QStringLiteral("连接服务器超时");
        case QNetworkReply::RemoteHostClosedError:
            return QStringLiteral("服务器断开了连接");
        default:
            return QStringLiteral("网络错误（%1）").arg(reply.error);
        }
    }
    if (!reply.body) return QStringLiteral("服务器没有回复");
    if (reply.status >= 200 && reply.status < 300) return QString();
    QString text = QStringLiteral("HTTP %1").arg(reply.status);
    if (const auto o = SupportTools::decodeJsonToDictionaryWithJsonData(*reply.body))
        if (o->value("result").isString()) text += QStringLiteral(": ") + o->value("result").toString();
    return text;
}

void send(const QString& address, const QByteArray& body, const QByteArray& contentType,
          platform::HttpClient::Completion completion) {
    QNetworkRequest request{QUrl(address)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setTransferTimeout(timeoutMs());
    if (requestObserver()) requestObserver()(request.url().path(), body);
    platform::HttpClient::shared().send(request, "POST", body, std::move(completion), replyLimit());
}

// True when a list, word or note changed after the last collection and the server does not have
// it as it is now: a fresh record that was not sent, or was sent with other values.
bool changedSinceCollection() {
    const SyncState& s = state();
    if (mainContext().changeCount() == s.changeCountAtCollection) return false;
    CoreDataManager& store = CoreDataManager::shared();
    auto unsent = [&s](const auto& objects) {
        for (const auto* o : objects) {
            if (!o->is_fresh()) continue;
            const auto it = s.lastSent.constFind(o);
            if (it == s.lastSent.constEnd() || *it != o->toDict()) return true;
        }
        return false;
    };
    return unsent(store.fetchAllLists()) || unsent(store.fetchAllWords()) || unsent(store.fetchAllAppuntis());
}

// ---- checking a download ----

bool isNumber(const QJsonValue& v) {
    return v.isDouble() && std::isfinite(v.toDouble());
}

// Every element of the three arrays is an object whose attributes hold what their types say
// (texts, whole numbers or numeric texts, Booleans; null or absent for none) and whose
// identifiers are texts. On failure *why says where.
bool checkDownload(const QJsonObject& reply, QString* why) {
    struct Array {
        const char* key;
        const char* entity;
        QStringList identifiers; // texts that must be there; the first must not be empty
    };
    const Array arrays[] = {{"lists", "List", {"unico_id"}},
                            {"words", "Word", {"parent_list_unico_id", "word_string"}},
                            {"appuntis", "Appunto", {"parent_word"}}};
    for (const Array& a : arrays) {
        const QJsonValue value = reply.value(QLatin1String(a.key));
        if (!value.isArray()) {
            *why = QStringLiteral("\"%1\" is not an array").arg(a.key);
            return false;
        }
        const platform::EntityDescription* entity = mainContext().entity(QLatin1String(a.entity));
        const QJsonArray records = value.toArray();
        for (qsizetype i = 0; i < records.size(); ++i) {
            // Named only for the message of a record that fails.
            auto where = [&a, i] { return QStringLiteral("%1[%2]").arg(a.key).arg(i); };
            if (!records[i].isObject()) {
                *why = where() + QStringLiteral(" is not an object");
                return false;
            }
            const QJsonObject record = records[i].toObject();
            for (const platform::AttributeDescription& attr : entity->attributes()) {
                const QJsonValue v = record.value(attr.name);
                if (v.isUndefined() || v.isNull()) continue;
                bool fits = false;
                switch (attr.type) {
                case platform::AttributeType::Text:
                    // The completer turns a numeric cover-list identifier into its text.
                    fits =
                        v.isString() || (attr.name == QLatin1String("parent_cover_list_id") && isNumber(v));
                    break;
                case platform::AttributeType::Boolean:
                    fits = v.isBool();
                    break;
                case platform::AttributeType::Integer16:
                case platform::AttributeType::Double:
                    // The completer reads a number from the text a server may send instead.
                    fits = isNumber(v) || v.isString();
                    break;
                }
                if (!fits) {
                    *why = QStringLiteral("%1.%2 has the wrong type").arg(where(), attr.name);
                    return false;
                }
            }
            for (qsizetype k = 0; k < a.identifiers.size(); ++k) {
                const QJsonValue id = record.value(a.identifiers.at(k));
                if (!id.isString() || (k == 0 && id.toString().isEmpty())) {
                    *why = QStringLiteral("%1 has no text \"%2\"").arg(where(), a.identifiers.at(k));
                    return false;
                }
            }
        }
    }
    return true;
}

void uploadRound();
void startDownload();
void coverWriteAfterBackup(quint64 generation, const QJsonArray& lists, const QJsonArray& words,
                           const QJsonArray& notes);

// A reply of 401: the session expired. The renewal runs once a sequence; with a new session
// the step is repeated, otherwise the sequence ends and app asks for the login. False when
// there is no renewal to try (the caller reports the failure).
bool renewSessionThen(void (*step)()) {
    SyncState& s = state();
    // Only a sync the user started: the renewal may end in the login window.
    if (!s.shouldDownload || s.renewedSession || !sessionRenewer()) return false;
    s.renewedSession = true;
    qCInfo(lcData).noquote() << "the session expired during the sync; logging in again";
    const quint64 generation = s.generation;
    sessionRenewer()([generation, step](bool renewed) {
        const SyncState& now = state();
        if (generation != now.generation || !now.running) return;
        if (!stillTheSameUser("login")) return;
        if (!renewed) {
            qCWarning(lcData).noquote() << "the session could not be renewed; the sync waits for a login";
            end(false);
            return;
        }
        step();
    });
    return true;
}

// A reply of 413: the request was larger than the server takes. The records are cut anew below
// the limit the server states (or half the budget) and sent again; false when that cannot help.
bool recutBelowTheServersLimit(const platform::HttpClient::Reply& reply) {
    SyncState& s = state();
    const auto stated = reply.body ? StudyUploadRules::statedBodyLimit(*reply.body) : std::nullopt;
    if (stated) knownBodyLimit() = *stated;
    const qsizetype budget = stated ? StudyUploadRules::budgetBelow(*stated) : s.budget / 2;
    if (s.recuts >= kMaxRecuts || budget >= s.budget || budget < 1024) return false;
    ++s.recuts;
    qCInfo(lcData).noquote() << "the server refused a request as too large; requests of at most" << budget
                             << "bytes follow";
    s.budget = budget;
    uploadRound();
    return true;
}

void onUploadReply(quint64 generation, const platform::HttpClient::Reply& reply,
                   const StudyUploadBatch& batch) {
    SyncState& s = state();
    if (generation != s.generation || !s.running) return;
    if (s.shouldDownload) progress(StudyDataNotice::endProgress());
    s.uploadNoticeShown = false;
    if (!stillTheSameUser("upload")) return;
    if (reply.status == 401 && renewSessionThen(uploadRound)) return;
    if (reply.status == 413 && recutBelowTheServersLimit(reply)) return;

    const QString error = errorOf(reply);
    const auto object =
        error.isEmpty() ? SupportTools::decodeJsonToDictionaryWithJsonData(*reply.body) : std::nullopt;
    if (object && object->value("result").isString()) {
        const QString result = object->value("result").toString();
        if (!result.contains(QStringLiteral("上传成功"))) {
            fail(QStringLiteral("上传失败"), QStringLiteral("无法解析数据\n已尝试将错误信息复制到剪切板"),
                 kOk, result);
            return;
        }
        Settings::setTodayHasAutoUploaded();
        if (batch.overflow) {
            // The server has these records now; one edited since it was sent stays fresh.
            for (const auto& [o, record] : batch.sent) {
                if (o->isDeleted() || o->toDict() != record) continue;
                o->setValue(QStringLiteral("is_fresh"), false);
            }
            if (const auto e = mainContext().save())
                qCWarning(lcData).noquote() << "marking the uploaded records failed:" << *e
                                            << "; they are sent again with the next upload";
            uploadRound();
            return;
        }
        if (s.shouldDownload)
            startDownload();
        else
            end(true);
        return;
    }

    if (!s.shouldDownload) {
        end(false);
        return;
    }
    std::optional<QString> replyText;
    if (reply.body) replyText = SupportTools::decodeUtf8(*reply.body);
    const QString detail = error.isEmpty() ? QString() : error;
    qCWarning(lcData).noquote() << "the upload failed:"
                                << (detail.isEmpty() ? QStringLiteral("unreadable reply") : detail)
                                << "; nothing was downloaded or replaced";
    // The message says the error is on the pasteboard: the server's reply, or else what is shown.
    const QString shown =
        detail.isEmpty() ? QStringLiteral("遇到一些未知错误") : QStringLiteral("错误信息 ") + detail;
    fail(QStringLiteral("上传失败"),
         detail.isEmpty() ? shown + QStringLiteral("\n已尝试将错误信息复制到剪切板")
                          : shown + QStringLiteral("\n更多错误信息已尝试复制到剪切板"),
         kOk, replyText && !replyText->isEmpty() ? *replyText : shown);
}

// The upload's progress notice, when the user started the sync and it is not showing already.
void showUploadNotice() {
    SyncState& s = state();
    if (!s.shouldDownload || s.uploadNoticeShown) return;
    s.uploadNoticeShown = true;
    progress(
        StudyDataNotice::progress(QStringLiteral("开始上传学习数据"), QStringLiteral("这可能需要一些时间")));
}

// Names the records left out of the upload for good, once (they are no longer marked for it).
void reportLeftOut(const StudyUploadBatch& batch) {
    if (batch.refused.isEmpty() && batch.tooLarge.isEmpty()) return;
    QStringList parts;
    if (!batch.refused.isEmpty())
        parts << QStringLiteral("%1条记录缺少服务器需要的内容, 没有上传：%2")
                     .arg(batch.refused.size())
                     .arg(batch.refused.join(QStringLiteral("、")));
    if (!batch.tooLarge.isEmpty())
        parts << QStringLiteral("%1条记录太大, 没有上传：%2")
                     .arg(batch.tooLarge.size())
                     .arg(batch.tooLarge.join(QStringLiteral("、")));
    progress(StudyDataNotice::toast(parts.join(QStringLiteral("\n"))));
}

// Collects the fresh records (words first; lists and notes once every fresh word went) as many
// as fit in one request, and sends them; with nothing to send, goes on to the download.
void uploadRound() {
    SyncState& s = state();
    StudyDataController& model = ::lumi::model();
    if (s.refetchBeforeCollection) {
        // What the store holds now; later rounds find the sent records marked in the same arrays.
        model.refetchStudyRecords();
        s.refetchBeforeCollection = false;
    }
    Settings::getUserInfo();
    const QString owner = Settings::getUserEmailString();

    auto batch = std::make_shared<StudyUploadBatch>(
        StudyUploadBatch::collect(model.allLists, model.allWords, model.allAppuntis, owner, s.budget));
    s.lastSent.clear();
    for (const auto& [o, record] : batch->sent)
        s.lastSent.insert(o, record);
    if (mainContext().hasChanges()) {
        if (const auto e = mainContext().save())
            qCWarning(lcData).noquote() << "saving the owners of the uploaded records failed:" << *e;
    }
    s.changeCountAtCollection = mainContext().changeCount();
    reportLeftOut(*batch);

    if (batch->isEmpty()) {
        if (s.uploadNoticeShown) {
            progress(StudyDataNotice::endProgress());
            s.uploadNoticeShown = false;
        }
        if (s.shouldDownload)
            startDownload();
        else
            end(true);
        return;
    }
    showUploadNotice();
    const quint64 generation = s.generation;
    send(ServerInfo::addFullChain(ServerInfo::serverBaseAddress() + kUploadPath), batch->body(),
         "application/json; charset=utf-8", [generation, batch](const platform::HttpClient::Reply& reply) {
             onUploadReply(generation, reply, *batch);
         });
}

void onDownloadReply(quint64 generation, const platform::HttpClient::Reply& reply) {
    SyncState& s = state();
    if (generation != s.generation || !s.running) return;
    progress(StudyDataNotice::endProgress());
    if (!stillTheSameUser("download")) return;
    if (reply.status == 401 && renewSessionThen(startDownload)) return;

    const QString error = errorOf(reply);
    if (!error.isEmpty()) {
        qCWarning(lcData).noquote() << "the download failed:" << error << "; the local data is unchanged";
        fail(QStringLiteral("请求失败"),
             QStringLiteral("Optional(") + error + QStringLiteral(")\n") + helpSuffix(),
             QStringLiteral("好吧"));
        return;
    }
    const auto text = SupportTools::decodeUtf8(*reply.body);
    if (!text || text->isEmpty()) {
        fail(QStringLiteral("同步失败"), QStringLiteral("无法下载数据"));
        return;
    }
    const auto object = SupportTools::decodeJsonToDictionaryWithJsonData(*reply.body);
    QString why = QStringLiteral("not a JSON object");
    if (!object || !checkDownload(*object, &why)) {
        qCWarning(lcData).noquote() << "the download was refused whole (" + why +
                                           "); the local data is unchanged";
        fail(QStringLiteral("同步失败"),
             QStringLiteral("服务器数据解析失败\n更多错误信息已尝试复制到剪切板") + helpSuffix(), kOk, *text);
        return;
    }
    const QJsonArray lists = object->value("lists").toArray();
    const QJsonArray words = object->value("words").toArray();
    const QJsonArray notes = object->value("appuntis").toArray();
    if (lists.size() + words.size() + notes.size() < 2) {
        fail(QStringLiteral("服务器中没有学习数据"),
             QStringLiteral("在服务器中没有找到已同步的学习数据") + helpSuffix());
        return;
    }
    if (changedSinceCollection()) {
        if (s.resends < kMaxResends) {
            ++s.resends;
            s.refetchBeforeCollection = true;
            qCInfo(lcData).noquote()
                << "the study data changed during the sync; uploading again before replacing it";
            uploadRound();
            return;
        }
        qCWarning(lcData).noquote() << "the study data kept changing during the sync; nothing was replaced";
        fail(QStringLiteral("同步中止"),
             QStringLiteral("同步时单词本一直在变化, 本机的学习数据没有被替换\n请稍后再同步一次"));
        return;
    }
    coverWriteAfterBackup(generation, lists, words, notes);
}

// The cover-write of the sequence: the backup is written on a worker thread while the sync
// waits; an edit made meanwhile is uploaded first (and backed up by the next attempt), since
// the backup would not hold it.
void coverWriteAfterBackup(quint64 generation, const QJsonArray& lists, const QJsonArray& words,
                           const QJsonArray& notes) {
    StudyDataController& m = model();
    if (!m.prepareCoverWrite()) {
        finish();
        return;
    }
    // The backup keeps what the replace overwrites. When the download holds exactly what the
    // store holds, nothing is replaced and nothing needs keeping: the store stays as it is.
    if (m.receivedEqualsStore(lists, words, notes)) {
        qCInfo(lcData).noquote() << "the server's study data equals the local data; nothing was replaced";
        m.reportUnchangedCoverWrite();
        finish();
        return;
    }
    const quint64 changesAtBackup = mainContext().changeCount();
    progress(StudyDataNotice::progress(QStringLiteral("正在备份学习数据"), std::nullopt));
    m.writeBackupOfModelInBackground([generation, lists, words, notes, changesAtBackup](bool written) {
        SyncState& s = state();
        if (generation != s.generation || !s.running) return;
        progress(StudyDataNotice::endProgress());
        if (!written) {
            end(false); // its toast said why
            return;
        }
        if (!stillTheSameUser("backup")) return;
        if (mainContext().changeCount() != changesAtBackup) {
            if (s.resends < kMaxResends) {
                ++s.resends;
                s.refetchBeforeCollection = true;
                qCInfo(lcData).noquote()
                    << "the study data changed during the backup; uploading again before replacing it";
                uploadRound();
                return;
            }
            fail(QStringLiteral("同步中止"),
                 QStringLiteral("同步时单词本一直在变化, 本机的学习数据没有被替换\n请稍后再同步一次"));
            return;
        }
        // The replace commits and reports the sequence's end; the sequence ends after it.
        model().replaceWithReceived(lists, words, notes);
        finish();
    });
}

void startDownload() {
    const SyncState& s = state();
    Settings::getUserInfo();
    const QByteArray body = "user_email=" + QUrl::toPercentEncoding(Settings::getUserEmailString());
    progress(StudyDataNotice::progress(QStringLiteral("开始下载学习数据"), std::nullopt));
    const quint64 generation = s.generation;
    send(ServerInfo::addFullChain(ServerInfo::serverBaseAddress() + kDownloadPath), body,
         "application/x-www-form-urlencoded",
         [generation](const platform::HttpClient::Reply& reply) { onDownloadReply(generation, reply); });
}

} // namespace

bool StudyDataController::isSynchronising() {
    return state().running;
}

void StudyDataController::forgetSynchronisation() {
    finish();
}

void StudyDataController::setSyncTimeoutForTests(int milliseconds) {
    timeoutMs() = milliseconds > 0 ? milliseconds : kDefaultTimeoutMs;
}

void StudyDataController::setSyncRequestObserverForTests(
    std::function<void(const QString& path, const QByteArray& body)> observer) {
    requestObserver() = std::move(observer);
}

void StudyDataController::setSyncLoginCheck(std::function<bool()> check) {
    loginCheck() = std::move(check);
}

void StudyDataController::setSessionRenewer(SessionRenewer renew) {
    sessionRenewer() = std::move(renew);
}

void StudyDataController::setServerBodyLimit(qsizetype bytes) {
    knownBodyLimit() = std::max<qsizetype>(0, bytes);
}

void StudyDataController::setSyncReplyLimitForTests(qint64 bytes) {
    replyLimit() = bytes > 0 ? bytes : platform::HttpClient::kSyncReplyLimit;
}

void StudyDataController::uploadDataWithShouldDownload(bool shouldDownload) {
    if (state().running) {
        emit syncProgressed(StudyDataNotice::toast(QStringLiteral("正在同步学习数据, 请等这次同步结束")));
        return;
    }
    // The main view and a logged-in user (the check shows the login prompt otherwise).
    if (!loginCheck() || !loginCheck()()) return;
    begin(shouldDownload);
    // Shown at once: the first reply may take as long as the time-out.
    showUploadNotice();
    uploadRound();
}

void StudyDataController::downloadNewDataThenCoverWriteWithIsForceAskDownloadOldData(
    bool /*isForceAskDownloadOldData*/) {
    if (!state().running) {
        // Started on its own, nothing was collected: before the store is replaced every fresh
        // record counts as changed, so that it is uploaded first.
        begin(true);
        state().changeCountAtCollection = ~quint64(0);
    }
    startDownload();
}

namespace {

// A record's key for keeping it across a cover-write: the same record on both sides keeps its
// object (and, unchanged, is not written at all).
QString keyOf(const QJsonObject& dict, const QStringList& keys) {
    QString out;
    for (const QString& k : keys) {
        const QJsonValue v = dict.value(k);
        out += v.isString() ? QStringLiteral("+") + v.toString() : QStringLiteral("-");
        out += QChar(0x1f);
    }
    return out;
}

QString keyOf(const platform::ManagedObject* o, const QStringList& keys) {
    QString out;
    for (const QString& k : keys) {
        const QVariant v = o->value(k);
        out += v.isValid() ? QStringLiteral("+") + v.toString() : QStringLiteral("-");
        out += QChar(0x1f);
    }
    return out;
}

// Replaces the records held by `objects` with the received dictionaries, in place: a record of
// the same key takes the received values, the others are reused for received records left
// over, what is still left is deleted and the rest inserted. One generation of objects stays in
// memory however often the data is replaced.
template <typename T>
void replaceInPlace(platform::ObjectStore& context, const QList<T*>& objects,
                    const QList<QJsonObject>& received, const QStringList& keys,
                    const std::function<void(const QJsonObject&)>& insert) {
    QHash<QString, QList<T*>> byKey;
    for (T* o : objects)
        if (!o->isDeleted()) byKey[keyOf(o, keys)].append(o);
    QList<const QJsonObject*> unmatched;
    QSet<T*> used;
    for (const QJsonObject& dict : received) {
        auto it = byKey.find(keyOf(dict, keys));
        if (it == byKey.end() || it->isEmpty()) {
            unmatched.append(&dict);
            continue;
        }
        T* o = it->takeFirst();
        used.insert(o);
        overwriteWithSafeDict(o, dict);
    }
    QList<T*> spare;
    for (T* o : objects)
        if (!o->isDeleted() && !used.contains(o)) spare.append(o);
    qsizetype next = 0;
    for (const QJsonObject* dict : unmatched) {
        if (next < spare.size())
            overwriteWithSafeDict(spare.at(next++), *dict);
        else
            insert(*dict);
    }
    for (; next < spare.size(); ++next)
        context.deleteObject(spare.at(next));
}

// True when the received records, completed as the replace completes them, are exactly the
// records the store holds: each pairs with the object the replace would give it (the same key,
// in the same order) and brings no value that differs, and no object is left over. A replace
// would then write nothing.
template <typename T>
bool sameRecords(const QList<T*>& objects, const QJsonArray& received, const QStringList& keys,
                 QJsonObject (CoreDataManager::*complete)(const QJsonObject&)) {
    QHash<QString, QList<T*>> byKey;
    qsizetype live = 0;
    for (T* o : objects) {
        if (o->isDeleted()) continue;
        byKey[keyOf(o, keys)].append(o);
        ++live;
    }
    if (live != received.size()) return false;
    CoreDataManager& store = CoreDataManager::shared();
    for (const QJsonValue& v : received) {
        const QJsonObject dict = (store.*complete)(v.toObject());
        auto it = byKey.find(keyOf(dict, keys));
        if (it == byKey.end() || it->isEmpty()) return false;
        if (differsFromSafeDict(it->takeFirst(), dict)) return false;
    }
    return true;
}

} // namespace

bool StudyDataController::receivedEqualsStore(const QJsonArray& json_lists, const QJsonArray& json_words,
                                              const QJsonArray& json_appuntis) const {
    return sameRecords<List>(allLists, json_lists, {QStringLiteral("unico_id")},
                             &CoreDataManager::makeSafeListDictionaryWithListDict) &&
           sameRecords<Word>(allWords, json_words, {WordKeys::parent_list_unico_id, WordKeys::word_string},
                             &CoreDataManager::makeSafeWordDictionaryWithWordDict) &&
           sameRecords<Appunto>(allAppuntis, json_appuntis, {QStringLiteral("parent_word")},
                                &CoreDataManager::makeSafeAppuntoDictionaryWithAppuntoDict);
}

void StudyDataController::reportUnchangedCoverWrite() {
    StudyDataNotice success = StudyDataNotice::alert(QStringLiteral("同步成功"), std::nullopt, kOk);
    success.success = true;
    emit syncFinished(StudyDataOutcome::ok(success));
}

bool StudyDataController::coverWriteNewDataWithJson_lists(const QJsonArray& json_lists,
                                                          const QJsonArray& json_words,
                                                          const QJsonArray& json_appuntis) {
    if (!prepareCoverWrite()) return false;
    // The backup keeps what a replace overwrites: a download equal to the store replaces
    // nothing, so it needs none.
    if (receivedEqualsStore(json_lists, json_words, json_appuntis)) {
        reportUnchangedCoverWrite();
        return true;
    }
    if (!writeBackupOfModel()) {
        emit syncFinished(StudyDataOutcome::failed());
        return false;
    }
    return replaceWithReceived(json_lists, json_words, json_appuntis);
}

bool StudyDataController::prepareCoverWrite() {
    platform::ObjectStore& context = mainContext();
    auto report = [this](const StudyDataOutcome& outcome) {
        emit syncFinished(outcome);
        return outcome.succeeded;
    };
    // What was pending before is saved first, so that a failure goes back to exactly it.
    if (context.hasChanges()) {
        if (const auto e = context.save()) {
            qCWarning(lcData).noquote() << "the study data could not be saved before the cover-write:" << *e
                                        << "; nothing was replaced";
            return report(StudyDataOutcome::failed(StudyDataNotice::alert(
                QStringLiteral("同步失败"), QStringLiteral("本机的学习数据无法保存, 没有用服务器的数据替换"),
                kOk)));
        }
    }
    // The backup holds exactly what the store holds, and exactly that is replaced.
    refetchStudyRecords();
    return true;
}

bool StudyDataController::replaceWithReceived(const QJsonArray& json_lists, const QJsonArray& json_words,
                                              const QJsonArray& json_appuntis) {
    platform::ObjectStore& context = mainContext();
    auto report = [this](const StudyDataOutcome& outcome) {
        emit syncFinished(outcome);
        return outcome.succeeded;
    };
    // One save replaces the backed-up records with the server's.
    CoreDataManager& store = CoreDataManager::shared();
    QList<QJsonObject> lists, words, notes;
    lists.reserve(json_lists.size());
    words.reserve(json_words.size());
    notes.reserve(json_appuntis.size());
    for (const QJsonValue& v : json_lists)
        lists.append(store.makeSafeListDictionaryWithListDict(v.toObject()));
    for (const QJsonValue& v : json_words)
        words.append(store.makeSafeWordDictionaryWithWordDict(v.toObject()));
    for (const QJsonValue& v : json_appuntis)
        notes.append(store.makeSafeAppuntoDictionaryWithAppuntoDict(v.toObject()));
    replaceInPlace<List>(context, allLists, lists, {QStringLiteral("unico_id")},
                         [&store](const QJsonObject& d) { store.insertListWithSafeDictWithoutSaving(d); });
    replaceInPlace<Word>(context, allWords, words, {WordKeys::parent_list_unico_id, WordKeys::word_string},
                         [this](const QJsonObject& d) { insertWordWithSafeDictWithOneWord(d, true); });
    replaceInPlace<Appunto>(
        context, allAppuntis, notes, {QStringLiteral("parent_word")},
        [&store](const QJsonObject& d) { store.insertAppuntoWithSafeDictWithoutSaving(d); });
    if (const auto e = context.save()) {
        qCWarning(lcData).noquote() << "the cover-write could not be saved:" << *e
                                    << "; the study data is back as it was before the sync";
        context.rollback();
        commit(RefetchAll, "the study data after a failed cover-write");
        return report(StudyDataOutcome::failed(StudyDataNotice::alert(
            QStringLiteral("同步失败"),
            QStringLiteral(
                "服务器的数据没能写入, 本机的学习数据保持同步前的样子\n同步前的备份在「单词本备份」里"),
            kOk)));
    }
    commit(RefetchAll, "the received study data");
#ifdef __GLIBC__
    // The download, the backup text and the replaced values were large and short-lived: the
    // allocator hands their pages back instead of keeping them for the life of the process.
    malloc_trim(0);
#endif
    StudyDataNotice success = StudyDataNotice::alert(QStringLiteral("同步成功"), std::nullopt, kOk);
    success.success = true;
    return report(StudyDataOutcome::ok(success));
}

} // namespace lumi
