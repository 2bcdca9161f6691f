// SPDX-License-Identifier: GPL-3.0-or-later
#include "Pages.h"

#include <QDate>

namespace lumi::server {

// Builds complete HTML pages as strings, without keeping state between calls. Each Pages method
// puts together a body, and for login and store a script as well, then hands them to page(), which
// adds the head and the stylesheet. Values from outside are mostly escaped where they enter the
// body, since page() escapes only the title. The two scripts share a small bridge that passes
// messages to the surrounding app when there is one, and they talk to the server with fetch. The
// discover page picks its words and its tip by arithmetic on the day number, so one day's page
// stays the same for the same word list.
QString htmlEscape(const QString& text) {
    return text.toHtmlEscaped();
}

// Works on the UTF-8 bytes, so "perché" becomes "perch%C3%A9". The result is plain ASCII, which is
// why reading it back as Latin-1 loses nothing.
QString percentEncode(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

namespace {

// The class names and the #message rule are used by the page bodies below, so a rename has to be
// made in both places.
const char* kStyle = R"CSS(
* { box-sizing: border-box; }
body { margin: 0; font-family: "PingFang SC", "WenQuanYi Micro Hei", "Noto Sans CJK SC", sans-serif;
       background: #f6f4ef; color: #2c2c2c; line-height: 1.6; }
main { max-width: 760px; margin: 0 auto; padding: 24px 20px 40px; }
h1 { font-size: 22px; margin: 4px 0 16px; }
h2 { font-size: 17px; margin: 24px 0 8px; color: #5a4b3c; }
.card { background: #fff; border-radius: 12px; padding: 16px 18px; margin: 12px 0;
        box-shadow: 0 1px 3px rgba(0,0,0,.08); }
.word { font-size: 30px; font-weight: 600; }
.pron { color: #8a7f73; margin-left: 8px; }
.muted { color: #8a7f73; font-size: 13px; }
a { color: #b0552f; text-decoration: none; }
a:hover { text-decoration: underline; }
ul.words { list-style: none; padding: 0; margin: 0; display: flex; flex-wrap: wrap; gap: 8px; }
ul.words li a { display: inline-block; background: #f3ebe1; border-radius: 14px; padding: 2px 12px; }
label { display: block; margin: 10px 0 4px; font-size: 14px; }
input { width: 100%; padding: 9px 10px; border: 1px solid #d5cbbf; border-radius: 8px; font-size: 15px; }
button { padding: 9px 18px; border: 0; border-radius: 8px; background: #b0552f; color: #fff;
         font-size: 15px; cursor: pointer; margin-top: 14px; }
button.secondary { background: #e8ddd0; color: #5a4b3c; }
button:disabled { opacity: .6; cursor: default; }
#message { min-height: 22px; margin-top: 12px; color: #b0552f; }
)CSS";

// Only the title is escaped here; body and script go in as they are, so callers must escape the
// values they put into them. All three texts are filled in by a single arg() call, which does not
// look for place markers inside inserted text: a body containing "%1" or CSS containing "100%"
// comes through unchanged.
QString page(const QString& title, const QString& body, const QString& script = {}) {
    QString html = QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                                  "<title>%1</title><style>%2</style></head><body><main>%3</main>")
                       .arg(htmlEscape(title), QString::fromUtf8(kStyle), body);
    // The script stands after the main element, so the elements it looks up by id already exist
    // when it runs.
    if (!script.isEmpty()) html += QStringLiteral("<script>") + script + QStringLiteral("</script>");
    return html + QStringLiteral("</body></html>\n");
}

// A JavaScript string literal of a text (also safe inside a <script> element).
QString jsString(const QString& text) {
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '<':
            out += QStringLiteral("\\u003c");
            break;
        case '>':
            out += QStringLiteral("\\u003e");
            break;
        case '&':
            out += QStringLiteral("\\u0026");
            break;
        case 0x2028:
            out += QStringLiteral("\\u2028");
            break;
        case 0x2029:
            out += QStringLiteral("\\u2029");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar('0'));
            else
                out += c;
        }
    }
    return out + QStringLiteral("\"");
}

// Italian is the fallback: any code other than "fr" and "en", an empty one included, gets its
// name.
QString languageName(const QString& lan) {
    if (lan == "fr") return QStringLiteral("法语");
    if (lan == "en") return QStringLiteral("英语");
    return QStringLiteral("意大利语");
}

// The word is percent-encoded for the address and only HTML-escaped for the visible text. Both go
// in with one arg() call, so the percent signs of an encoded word, such as "%20" for a space, are
// not taken for place markers.
QString entryLink(const QString& word) {
    return QStringLiteral("<a href=\"entry://%1\">%2</a>")
        .arg(htmlEscape(percentEncode(word)), htmlEscape(word));
}

// callDevice returns false when the page runs without the app's call_device message handler, as in
// an ordinary browser. The store script relies on that result to offer the download again; the
// login script ignores it.
const char* kBridge = R"JS(
function callDevice(name, contents) {
  var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.call_device;
  if (!h) return false;
  h.postMessage({name: name, contents: contents});
  return true;
}
)JS";

} // namespace

// The registering flag does not change the form, which always has both buttons; it only makes the
// script put the cursor into the nickname field. Email and message are escaped here, so callers
// pass plain text.
QString Pages::login(const QString& message, const QString& email, bool registering) {
    const QString body =
        QStringLiteral(
            "<h1>登录澜图</h1>"
            "<div class=\"card\">"
            "<form id=\"form\" method=\"post\" action=\"/account/submit\">"
            "<label for=\"user_email\">邮箱</label>"
            "<input id=\"user_email\" name=\"user_email\" type=\"email\" autocomplete=\"username\" required "
            "value=\"%1\">"
            "<label for=\"password\">密码</label>"
            "<input id=\"password\" name=\"password\" type=\"password\" autocomplete=\"current-password\" "
            "required>"
            "<label for=\"nick_name\">昵称（注册时填写）</label>"
            "<input id=\"nick_name\" name=\"nick_name\" type=\"text\" maxlength=\"32\">"
            "<button type=\"submit\" name=\"action\" value=\"login\">登录</button> "
            "<button type=\"submit\" name=\"action\" value=\"regist\" class=\"secondary\">注册新账号</button>"
            "</form>"
            "<div id=\"message\">%2</div>"
            "</div>"
            "<p class=\"muted\">学习数据保存在这台服务器上；密码只以加盐哈希的形式保存。注册时密码至少 6 "
            "个字符。</p>")
            .arg(htmlEscape(email), htmlEscape(message));
    // The script takes over the submit and asks for JSON through the Accept header. FormData built
    // from the form alone leaves out the pressed button, so the action is set by hand, with
    // 'login' when the browser does not tell the submitter. On the three success codes the typed
    // password goes to the app before the page moves on to params_url. The arg() call belongs to
    // the second literal only, so kBridge is not searched for place markers.
    QString script = QString::fromUtf8(kBridge) + QStringLiteral(R"JS(
var form = document.getElementById('form');
var note = document.getElementById('message');
var registering = %1;
if (registering) document.getElementById('nick_name').focus();
form.addEventListener('submit', function (ev) {
  ev.preventDefault();
  var action = (ev.submitter && ev.submitter.value) || 'login';
  var data = new URLSearchParams(new FormData(form));
  data.set('action', action);
  var password = form.elements['password'].value;
  note.textContent = '正在提交…';
  fetch('/account/submit', {method: 'POST', body: data, credentials: 'same-origin',
                          headers: {'Accept': 'application/json'}})
    .then(function (r) { return r.json(); })
    .then(function (reply) {
      var code = reply.result_code;
      if (code === 'LOGIN_SUCCESS' || code === 'LOGIN_OVERWRITE_SUCCESS' || code === 'REGIST_SUCCESS')
        callDevice('SET-PASSWORD', password);
      note.textContent = reply.message || '';
      if (reply.params_url)
        setTimeout(function () { window.location.href = reply.params_url; }, 150);
    })
    .catch(function () { note.textContent = '无法连接服务器，请稍后再试'; });
});
)JS")
                                                      .arg(registering ? "true" : "false");
    return page(QStringLiteral("登录澜图"), body, script);
}

// The chosen text holds links and is therefore not escaped again when it is put into the card;
// each value must be escaped as it is inserted. An unknown code gives just a link back to the
// login page.
QString Pages::loginResult(const QString& code, const QString& email, const QString& nickName) {
    QString text;
    if (code == "LOGIN_SUCCESS" || code == "LOGIN_OVERWRITE_SUCCESS")
        text = QStringLiteral("登录成功，欢迎回来，%1！").arg(htmlEscape(nickName));
    else if (code == "REGIST_SUCCESS")
        text = QStringLiteral("注册成功，欢迎来到澜图，%1！").arg(htmlEscape(nickName));
    else if (code == "LOGIN_FAIL")
        text = QStringLiteral("密码错误，请<a href=\"/login\">重新登录</a>。");
    else if (code == "LOGIN_EMPTY")
        text = QStringLiteral("%1 还没注册，请<a href=\"/login\">注册</a>。").arg(htmlEscape(email));
    else
        text = QStringLiteral("<a href=\"/login\">返回登录页面</a>");
    return page(QStringLiteral("登录结果"),
                QStringLiteral("<h1>登录结果</h1><div class=\"card\">%1</div>").arg(text));
}

QString Pages::discover(const DictionaryShelf& shelf, const QString& lan,
                        const std::optional<QString>& nickName, int julianDay) {
    const QStringList& words = shelf.learnerWords(lan);
    QString body;
    body += QStringLiteral("<h1>发现</h1>");
    // An absent nickName means a visitor who is not logged in, who gets the login link in place of
    // the greeting.
    if (nickName)
        body +=
            QStringLiteral("<p>%1，今天也来学一点%2吧。</p>").arg(htmlEscape(*nickName), languageName(lan));
    else
        body += QStringLiteral(
                    "<p>每天一个%1单词，日积月累。<a href=\"/login\">登录</a>后可以同步你的单词本。</p>")
                    .arg(languageName(lan));
    // Maps the day and a salt to a position in the word list. With 1000 words and day 2460001,
    // salt 0 gives position 761 and salt 1 gives 264; the next day salt 0 gives 522. The empty
    // check must come first, as the remainder by a size of zero is undefined.
    const auto pick = [&](quint64 salt) -> QString {
        if (words.isEmpty()) return {};
        const quint64 mixed = (quint64(julianDay) * 2654435761ull + salt * 40503ull) % quint64(words.size());
        return words[int(mixed)];
    };
    const QString today = pick(0);
    // With no learner words the pick is empty and both word sections are left out; the tip and the
    // store link still follow.
    if (!today.isEmpty()) {
        body += QStringLiteral("<h2>今日单词</h2><div class=\"card\">");
        // A word may have no dictionary entry, in which case its card shows the link without
        // pronunciation and senses.
        auto gloss = shelf.lookup(lan, today);
        body += QStringLiteral("<span class=\"word\">%1</span>").arg(entryLink(today));
        if (gloss && !gloss->pronunciation.isEmpty())
            body += QStringLiteral("<span class=\"pron\">/%1/</span>").arg(htmlEscape(gloss->pronunciation));
        if (gloss) {
            body += QStringLiteral("<ol>");
            // At most the first four senses are listed; mid() simply gives fewer when the entry is
            // shorter.
            for (const QString& s : gloss->senses.mid(0, 4))
                body += QStringLiteral("<li>%1</li>").arg(htmlEscape(s));
            body += QStringLiteral("</ol>");
        }
        // The English line needs both a translation and a short meaning for it, and is dropped
        // when either is missing. For English itself it would only repeat the word.
        if (lan != "en") {
            if (auto english = shelf.translateWord(today, lan, "en"))
                if (auto def = shelf.shortMeaning("en", *english))
                    body += QStringLiteral("<p class=\"muted\">英文 %1：%2</p>")
                                .arg(htmlEscape(*english), htmlEscape(*def));
        }
        body += QStringLiteral("<p class=\"muted\">点单词可以在澜图里查看完整词条。释义来自%1。</p></div>")
                    .arg(shelf.sourceName(lan));
        body += QStringLiteral("<h2>再看几个</h2><div class=\"card\"><ul class=\"words\">");
        QStringList more;
        // Different salts can land on the same word, so today's word and repeats are skipped. The
        // limit on salt ends the search when the list is too small: five different words can never
        // yield more than four here, and without the limit the loop would not stop.
        for (quint64 salt = 1; more.size() < 8 && salt < 40; ++salt) {
            const QString w = pick(salt);
            if (w != today && !more.contains(w)) more << w;
        }
        for (const QString& w : more)
            body += QStringLiteral("<li>%1</li>").arg(entryLink(w));
        body += QStringLiteral("</ul></div>");
    }
    static const char* tips[] = {
        "背单词时把它放进一个短句里，比单独记忆更牢。",
        "意大利语的名词有阴阳性：以 -o 结尾的多为阳性，以 -a 结尾的多为阴性。",
        "法语里很多词尾辅音不发音，听写练习能帮你熟悉这一点。",
        "遗忘曲线告诉我们：学完后第 1、2、4、7、15 天复习，效果最好。",
        "每天固定一个时间学习，哪怕只有十分钟，也比偶尔学一小时更有效。",
        "遇到不认识的词，先猜意思再查词典，记忆会更深刻。",
        "动词变位是意大利语的重点：先掌握 -are、-ere、-ire 三类规则变化。",
    };
    // Taken from the array itself, so a tip can be added or removed without changing the
    // arithmetic below.
    const int tipCount = int(sizeof(tips) / sizeof(tips[0]));
    // The second remainder keeps the index in range for a negative day too: with 7 tips, day -3
    // gives -3, then 4, then 4. Day 2460001 gives 5.
    body += QStringLiteral("<h2>学习小贴士</h2><div class=\"card\">%1</div>")
                .arg(QString::fromUtf8(tips[((julianDay % tipCount) + tipCount) % tipCount]));
    body += QStringLiteral(
        "<h2>单词本</h2><div class=\"card\">想系统地学？去<a href=\"/coverlist?is_v2=true\">单词本商店</a>"
        "下载现成的单词本和词表，下载后会出现在学习页里。</div>");
    return page(QStringLiteral("发现"), body);
}

QString Pages::store(const CoverBooks& books, const QString& lan) {
    QString body = QStringLiteral(
        "<h1>单词本商店</h1><p class=\"muted\">单词本（整本学习，同时只学一本）和词表（随时加入学习）。"
        "点“下载”后会出现在学习页里。</p>");
    // Two passes put the books of the wanted language first and keep the given order within both
    // groups. The pointers refer to elements of books.items(), so that container must stay
    // unchanged until the cards are built.
    std::vector<const CoverItem*> ordered;
    for (const auto& item : books.items())
        if (item.lan == lan) ordered.push_back(&item);
    for (const auto& item : books.items())
        if (item.lan != lan) ordered.push_back(&item);
    for (const CoverItem* item : ordered) {
        QStringList preview;
        // The preview shows up to eight words. Each is escaped before joining, so the joined text
        // goes into the card as it is.
        for (size_t i = 0; i < item->words.size() && i < 8; ++i)
            preview << htmlEscape(item->words[i].word);
        // The arg() calls are chained because the word count is a number between texts. Each call
        // fills the lowest markers still open: first %1 to %3, then %4, then %5 to %7, so the
        // order of the calls must follow the numbering.
        body +=
            QStringLiteral(
                "<div class=\"card\"><div><b>%1</b> <span class=\"muted\">%2 · %3 · %4 个单词</span></div>"
                "<div>%5</div><div class=\"muted\">%6 …</div>"
                "<button data-id=\"%7\" onclick=\"downloadItem(this)\">下载</button></div>")
                .arg(htmlEscape(item->name), languageName(item->lan),
                     item->isBook ? QStringLiteral("单词本") : QStringLiteral("词表"))
                .arg(item->words.size())
                .arg(htmlEscape(item->description), preview.join(QStringLiteral("、")), htmlEscape(item->id));
    }
    body += QStringLiteral("<div id=\"message\"></div>");
    // The reply is parsed as JSON even when the status is an error, because the server's error
    // text is read from it. A user_email in the page's own address is passed on to the item
    // request. The button is disabled while the request runs; it becomes usable again after a
    // failure or when no app took the data, and stays disabled after a successful handover.
    const QString script = QString::fromUtf8(kBridge) + QStringLiteral(R"JS(
var query = new URLSearchParams(window.location.search);
function downloadItem(button) {
  var note = document.getElementById('message');
  button.disabled = true;
  button.textContent = '下载中…';
  var address = '/api/coverlist/item?id=' + encodeURIComponent(button.dataset.id);
  if (query.get('user_email')) address += '&user_email=' + encodeURIComponent(query.get('user_email'));
  fetch(address, {credentials: 'same-origin'})
    .then(function (r) { return r.json().then(function (data) { return {ok: r.ok, data: data}; }); })
    .then(function (reply) {
      if (!reply.ok) throw new Error(reply.data.error || '下载失败');
      if (callDevice('DOWNLOADED-RESULTS', reply.data)) {
        button.textContent = '已下载';
      } else {
        button.disabled = false;
        button.textContent = '下载';
        note.textContent = '请在澜图里打开单词本商店来下载。';
      }
    })
    .catch(function (e) {
      button.disabled = false;
      button.textContent = '下载';
      note.textContent = '下载失败：' + e.message;
    });
}
)JS");
    return page(QStringLiteral("单词本商店"), body, script);
}

QString Pages::loggedOut() {
    return page(QStringLiteral("已退出登录"),
                QStringLiteral("<h1>已退出登录</h1><div class=\"card\">这台设备上的登录已经结束。<a "
                               "href=\"/login\">重新登录</a></div>"));
}

QString Pages::download(const QString& version) {
    return page(
        QStringLiteral("下载澜图"),
        QStringLiteral(
            "<h1>澜图 %1</h1><div class=\"card\">澜图从源代码构建：在源代码目录里更新到最新版本后，"
            "运行 <code>scripts/run.sh</code> 即可构建并启动新版本。更新前请记得同步单词本数据。</div>")
            .arg(htmlEscape(version)));
}

} // namespace lumi::server
