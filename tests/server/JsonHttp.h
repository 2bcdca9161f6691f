// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The server tests' request and reply bodies as JSON.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <httplib.h>
#include <string>

namespace lumi::test {

// A request body: the object as compact JSON text.
inline std::string json(const QJsonObject& o) {
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// A reply's body read as a JSON object; empty when no reply came.
inline QJsonObject object(const httplib::Result& r) {
    return r ? QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object() : QJsonObject();
}

} // namespace lumi::test
