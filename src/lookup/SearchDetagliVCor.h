#pragma once
// The word detail view: a word with its meaning at once, then the entry's main part from the
// engine. Used on the search page and inside the floating panel.
#include "dictionary/MdxParser.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QTextBrowser;

namespace lumi {

class SearchDetagliVCor : public QWidget, public MdxParserDelegate {
    Q_OBJECT
public:
    explicit SearchDetagliVCor(QWidget* parent = nullptr);
    ~SearchDetagliVCor() override;

    // Shows the word and its meaning (none: the empty meaning), then asks the engine for the
    // entry's main part without waiting.
    void redisplayWebViewWithWordString(const QString& wordString, const std::optional<QString>& wordKey);
    // Acts only on the main part that answers its own latest call.
    void handleMdxParserEvent(MdxParser::MdxParserEvents event, const QJsonValue& contents, qint64 requestId) override;

    QString wordString() const { return mWordString; }
    QString wordKey() const { return mWordKey; }
    // The records of the last main part shown.
    QList<MdxParser::ResultModel> mainpartRecords() const { return mMainpartRecords; }
    QString shownHtml() const;

private:
    QTextBrowser* mBrowser = nullptr;
    QString mWordString;
    QString mWordKey;
    qint64 mMainpartRequestId = 0;
    QList<MdxParser::ResultModel> mMainpartRecords;
};

} // namespace lumi
