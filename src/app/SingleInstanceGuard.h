// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One running program per user: a later start asks the running one to show its window and ends.
#include <QObject>
#include <QString>

class QLocalServer;

namespace lumi {

class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    // The name is derived from the preference folder, so separate homes do not meet.
    explicit SingleInstanceGuard(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstanceGuard() override;
    static QString defaultName();

    // True when this process is the first and now listens for later starts; false when another
    // one runs (it has been asked to show its window).
    bool tryRunAsPrimary();
    QString name() const { return mName; }

signals:
    void activationRequested();

private:
    QString mName;
    QLocalServer* mServer = nullptr;
};

} // namespace lumi
