// SPDX-License-Identifier: GPL-3.0-or-later
// Synchronisation: "/studydata/v2/upload" stores a device's lists, words and notes for the
// session's account; "/studydata/v2/download" hands them all back. The session decides whose
// data it is, whatever the body names, and it is checked before any body is read.
#include "HttpConnections.h"
#include "ServerReplies.h"
#include "StudyRecords.h"
#include "StudyServer.h"

#include <httplib.h>
#include <iostream>
#include <memory>

namespace lumi::server {

void StudyServer::syncRoutes() {
    auto& s = *mServer;
    s.Post("/studydata/v2/upload",
           [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
               handleUpload(req, res, reader);
           });
    s.Post("/studydata/v2/download",
           [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
               handleDownload(req, res, reader);
           });
}

void StudyServer::handleUpload(const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) {
    const auto account = sessionOf(req);
    if (!account) {
        HttpConnections::closeAfterAnswer(req, res);
        sendJson(res, 401, {{"result", QStringLiteral("上传失败：未登录或登录已过期，请重新登录")}});
        return;
    }
    // Only a JSON body: a form or a text posted by a page of another site is refused unread.
    if (!sendsJson(req)) {
        HttpConnections::closeAfterAnswer(req, res);
        res.status = 415;
        return;
    }
    std::string body;
    if (HttpConnections::readBody(req, res, reader, bodyLimit(req.path), &body) !=
        HttpConnections::Body::Read)
        return;
    QString message;
    const auto upload = StudyRecords::parseUpload(QByteArray::fromStdString(body), account->email, &message);
    if (!upload) {
        sendJson(res, 400, {{"result", message}});
        return;
    }
    std::string error;
    const StorageLimits limits{mSettings.accountMaxRecords, mSettings.accountMaxBytes};
    switch (mStore.saveUpload(account->email, sessionToken(req), *upload, limits, &error)) {
    case StudyStore::SaveResult::Saved:
        break;
    case StudyStore::SaveResult::OverLimit: {
        const QString message = QStringLiteral("学习数据超过服务器的存储上限");
        sendJson(res, 507,
                 {{"result", QStringLiteral("上传失败：%1（每个账号最多 %2 条记录、%3 MB）")
                                 .arg(message)
                                 .arg(limits.maxRecords)
                                 .arg(double(limits.maxBytes) / (1024 * 1024), 0, 'f', 1)},
                  {"error", "STORAGE_LIMIT_EXCEEDED"},
                  {"message", message},
                  {"max_records", double(limits.maxRecords)},
                  {"max_bytes", double(limits.maxBytes)}});
        return;
    }
    case StudyStore::SaveResult::Failed:
        std::cerr << "lumivocare-server: upload not stored: " << error << std::endl;
        sendJson(res, 500, {{"result", QStringLiteral("上传失败：服务器暂时无法保存，请稍后再试")}});
        return;
    }
    sendJson(res, 200,
             {{"result", QStringLiteral("上传成功：%1 个列表、%2 个单词、%3 条笔记")
                             .arg(upload->lists.size())
                             .arg(upload->words.size())
                             .arg(upload->appuntis.size())}});
}

void StudyServer::handleDownload(const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
    // Whatever "user_email" the body names, the session decides whose data this is.
    const auto account = sessionOf(req);
    if (!account) {
        HttpConnections::closeAfterAnswer(req, res);
        sendJson(res, 401, {{"result", QStringLiteral("下载失败：未登录或登录已过期，请重新登录")}});
        return;
    }
    // The body (the program sends its user's e-mail) is read, within the limit, and not used.
    std::string body;
    if (HttpConnections::readBody(req, res, reader, bodyLimit(req.path), &body) !=
        HttpConnections::Body::Read)
        return;
    std::shared_ptr<StudyStore::Download> data = mStore.download(account->email);
    if (!data) {
        sendJson(res, 500, {{"result", QStringLiteral("下载失败：服务器暂时无法读取数据，请稍后再试")}});
        return;
    }
    // The text goes out in pieces as it is read, never whole in memory. A reading that fails
    // midway ends the connection, so the client sees a cut reply, not a shorter one.
    res.status = 200;
    // Once the whole text has gone out, the session is noted as having seen it.
    res.set_chunked_content_provider(
        kJsonType, [this, data, token = sessionToken(req)](size_t, httplib::DataSink& sink) {
            std::string piece;
            while (!data->done()) {
                piece.clear();
                if (!data->read(&piece, 64 * 1024)) return false;
                if (!piece.empty() && !sink.write(piece.data(), piece.size())) return false;
            }
            sink.done();
            mStore.downloaded(token, data->change());
            return true;
        });
}

} // namespace lumi::server
