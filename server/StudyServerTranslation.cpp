// SPDX-License-Identifier: GPL-3.0-or-later
// "/translate": word by word through the dictionaries on the shelf. There is no Chinese
// dictionary here, so to or from Chinese the answer says so.
#include "HttpConnections.h"
#include "ServerReplies.h"
#include "StudyServer.h"

#include <httplib.h>

namespace lumi::server {

namespace {

// Whatever isn't one of the three codes is named as Chinese. That is right only because
// translate() has checked its codes first, which leaves "zh" as the remaining one.
QString languageName(const QString& lan) {
    if (lan == "it") return QStringLiteral("意大利语");
    if (lan == "fr") return QStringLiteral("法语");
    if (lan == "en") return QStringLiteral("英语");
    return QStringLiteral("中文");
}

} // namespace

// Status 400 is for input that translate() refuses. The notices about a missing dictionary or
// words not found are ordinary answers with status 200.
void StudyServer::translationRoutes() {
    mServer->Get("/translate", [this](const httplib::Request& req, httplib::Response& res) {
        bool failed = false;
        const QString text = translate(qs(req.get_param_value("text")), qs(req.get_param_value("source_lan")),
                                       qs(req.get_param_value("target_lan")), &failed);
        res.status = failed ? 400 : 200;
        res.set_content(utf8(text), kTextType);
    });
}

// The returned text is meant for display in each case, errors included; *failed tells only whether
// the input was refused. It is set first and cleared once the checks have passed, so an early
// return among them counts as a failure.
QString StudyServer::translate(const QString& text, const QString& source, const QString& target,
                               bool* failed) const {
    static const QStringList codes{"zh", "it", "en", "fr"};
    *failed = true;
    if (text.trimmed().isEmpty()) return QStringLiteral("错误：没有要翻译的文字（text 为空）");
    if (!codes.contains(source) || !codes.contains(target))
        return QStringLiteral("错误：不支持的语言代码“%1”→“%2”，可用的是 zh、it、en、fr").arg(source, target);
    // The size is in UTF-16 units and includes blanks at the ends; exactly 5000 still passes.
    if (text.size() > 5000) return QStringLiteral("错误：文字太长，最多 5000 个字符");
    *failed = false;

    if (source == "zh")
        return QStringLiteral(
                   "这里没有中文词典，暂时无法把中文翻译成%1。可以直接输入%1单词，在词典里查它的意思。")
            .arg(languageName(target));

    // Translates word by word; separators stay as they are, unknown words stay as written.
    auto wordByWord = [this, &text](const QString& from, const QString& to, int* found, int* total) {
        QString out;
        QString word;
        // Ends the current word: looks it up and adds the result or the word itself. With two
        // separators in a row the word is empty and nothing is counted.
        auto flush = [&] {
            if (word.isEmpty()) return;
            ++*total;
            if (auto t = mShelf.translateWord(word, from, to)) {
                ++*found;
                QString w = *t;
                // Lookup results take over a capital first letter: if "Gatto" is found as "cat",
                // "Cat" is written.
                if (word.at(0).isUpper() && !w.isEmpty()) w[0] = w.at(0).toUpper();
                out += w;
            } else {
                out += word;
            }
            word.clear();
        };
        for (QChar c : text) {
            // Marks count as part of a word, so a letter followed by a combining accent isn't cut
            // in two. Digits and apostrophes do separate: "l'acqua" is looked up as "l" and
            // "acqua".
            if (c.isLetter() || c.isMark()) {
                word += c;
            } else {
                flush();
                out += c;
            }
        }
        // Without this a text that ends in a letter would lose its last word.
        flush();
        return out;
    };

    if (source == target) return text;
    int found = 0, total = 0;
    if (target == "zh") {
        if (source == "en") {
            const QString word = text.trimmed();
            // The three values go into one arg() call, which fills the places together; a "%2"
            // typed by the user is then not taken for a place to fill.
            if (auto meaning = mShelf.shortMeaning("en", word))
                return QStringLiteral("这里没有中文词典，无法翻译成中文。%1 的英文释义（%2）：%3")
                    .arg(word, mShelf.sourceName("en"), *meaning);
            return QStringLiteral("这里没有中文词典，无法把英语翻译成中文。");
        }
        const QString english = wordByWord(source, "en", &found, &total);
        // With no word found the result would be just the input again, so a notice is sent. A
        // single hit is enough to show the mixed text.
        if (found == 0)
            return QStringLiteral("这里没有中文词典，无法翻译成中文；%1里也没有找到这些词。")
                .arg(mShelf.sourceName(source));
        return QStringLiteral(
                   "这里没有中文词典，无法翻译成中文。下面是根据%1逐词查出的英文意思，仅供参考：\n%2")
            .arg(mShelf.sourceName(source), english);
    }
    const QString translated = wordByWord(source, target, &found, &total);
    if (found == 0) return QStringLiteral("内置词典里没有找到这些词，无法逐词翻译：%1").arg(text);
    return translated + QStringLiteral("\n\n（这里没有在线翻译服务：以上是根据内置词典逐词查出的%"
                                       "1译文，仅供参考；没有找到的词保持原样。）")
                            .arg(languageName(target));
}

} // namespace lumi::server
