#include "lookup/SearchDetagliVCor.h"

#include <QTextBrowser>
#include <QVBoxLayout>

namespace lumi {

SearchDetagliVCor::SearchDetagliVCor(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mBrowser = new QTextBrowser(this);
    mBrowser->setOpenLinks(false);
    layout->addWidget(mBrowser);
}

SearchDetagliVCor::~SearchDetagliVCor() = default;

QString SearchDetagliVCor::shownHtml() const { return mBrowser->toHtml(); }

void SearchDetagliVCor::redisplayWebViewWithWordString(const QString& wordString, const std::optional<QString>& wordKey) {
    mWordString = wordString;
    mWordKey = wordKey.value_or(QString());
    mMainpartRecords.clear();
    mBrowser->setHtml(QStringLiteral("<h2>%1</h2><p>%2</p>").arg(mWordString.toHtmlEscaped(), mWordKey.toHtmlEscaped()));
    mMainpartRequestId =
        MdxParser::shared().callEngineFunction(MdxParser::MdxParserFunction::mdxFetchMainpart, wordString, this);
}

void SearchDetagliVCor::handleMdxParserEvent(MdxParser::MdxParserEvents event, const QJsonValue& contents,
                                             qint64 requestId) {
    if (event != MdxParser::MdxParserEvents::mdxFetchMainpartCallBack) return;
    if (requestId != mMainpartRequestId) return; // the answer to an earlier word
    if (!contents.isArray()) return;
    for (const QJsonValue& v : contents.toArray())
        if (!v.isObject()) return;
    const QList<MdxParser::ResultModel> records = MdxParser::makeResultModels(contents.toArray());
    if (records.isEmpty()) return;
    mMainpartRecords = records;
    QString html = QStringLiteral("<h2>%1</h2><p>%2</p>").arg(mWordString.toHtmlEscaped(), mWordKey.toHtmlEscaped());
    for (const auto& r : records)
        html += QStringLiteral("<h4>%1</h4>").arg(r.dizio_name.value_or(QString()).toHtmlEscaped()) +
                r.result_mainpart.value_or(QString());
    mBrowser->setHtml(html);
}

} // namespace lumi
