// SPDX-License-Identifier: GPL-3.0-or-later
#include "dictionary/MdxFileManager.h"

#include "dictionary/DictionaryLog.h"
#include "platform/UserDefaults.h"
#include "tools/Alert.h"
#include "tools/MyFileManager.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"
#include "tools/ViewTools.h"
#include "web/PageSchemes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHideEvent>
#include <QScreen>
#include <QSet>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace lumi {

namespace {

QJsonObject entry(const QString& title, bool forIndex, bool forMainpart) {
    return QJsonObject{{"title", title}, {"for-index", forIndex}, {"for-mainpart", forMainpart}};
}

// Every value an array of objects: the only stored shape that is taken.
bool hasOrderShape(const QJsonObject& dict) {
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        if (!it.value().isArray()) return false;
        for (const QJsonValue& item : it.value().toArray())
            if (!item.isObject()) return false;
    }
    return true;
}

bool isRegularFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

} // namespace

QJsonObject& MdxFileManager::mOrderDict() {
    static QJsonObject dict;
    return dict;
}

QJsonObject MdxFileManager::defaultOrderDict() {
    return QJsonObject{
        {"it", QJsonArray{entry(kBuiltInItalianPack, true, true)}},
        {"fr", QJsonArray{entry(kBuiltInFrenchPack, true, true)}},
        {"en", QJsonArray{entry(kBuiltInEnglishPack, true, true)}},
    };
}

QString MdxFileManager::builtInPacksPath() {
    return MyFileManager::resourcePath() + QStringLiteral("/packs");
}

bool MdxFileManager::isSafePackTitle(const QString& title) {
    return MyFileManager::isSafeFileName(title) && !title.contains(QLatin1Char('\\'));
}

std::optional<MdxFileManager::PackLocation> MdxFileManager::locatePackWithTitle(const QString& title) {
    if (!isSafePackTitle(title)) return std::nullopt;
    const QString inResources = builtInPacksPath() + QLatin1Char('/') + title;
    if (isRegularFile(inResources)) return PackLocation{inResources, true};
    const QString inFolder = MyFileManager::appMdxFilesFolderUrl().toLocalFile() + QLatin1Char('/') + title;
    if (isRegularFile(inFolder)) return PackLocation{inFolder, false};
    return std::nullopt;
}

QStringList MdxFileManager::packFileNamesInFolder() {
    QStringList names;
    const QDir folder(MyFileManager::appMdxFilesFolderUrl().toLocalFile());
    if (!folder.exists()) return names;
    for (const QFileInfo& info :
         folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (!info.isFile()) continue; // also leaves out links to folders
        const QString name = info.fileName();
        if (name.endsWith(QLatin1String(".mdx")) && isSafePackTitle(name)) names.append(name);
    }
    return names;
}

void MdxFileManager::saveOrderDict() {
    const auto text = SupportTools::encodeJsonFrom(mOrderDict());
    if (!text) return;
    platform::UserDefaults::standard().setString(kOrderDictKey, *text);
}

void MdxFileManager::refetchOrderDict() {
    QJsonObject dict = defaultOrderDict();
    if (const auto stored = platform::UserDefaults::standard().string(kOrderDictKey)) {
        const auto decoded = SupportTools::decodeJsonToDictionaryWithJsonString(*stored);
        if (decoded && hasOrderShape(*decoded)) dict = *decoded;
    }
    if (!dict.value("hidden").isArray() || dict.value("hidden").toArray().isEmpty())
        dict.insert("hidden", QJsonArray{});

    QSet<QString> known;
    for (const QString& key : dict.keys()) {
        QJsonArray kept;
        for (const QJsonValue& item : dict.value(key).toArray()) {
            const QJsonValue title = item.toObject().value("title");
            if (!title.isString()) continue;
            known.insert(title.toString());
            // An unsafe title never becomes a path; it is dropped like a missing file.
            if (locatePackWithTitle(title.toString())) kept.append(item);
        }
        dict.insert(key, kept);
    }

    const QString language = Settings::mPreferredLanguage();
    QJsonArray current = dict.value(language).toArray();
    for (const QString& name : packFileNamesInFolder()) {
        if (known.contains(name)) continue;
        known.insert(name);
        current.append(entry(name, false, true));
    }
    dict.insert(language, current);

    mOrderDict() = dict;
    saveOrderDict();
}

// ---- the dictionary file page ----

namespace {

QPointer<MdxFileManager>& holderSlot() {
    static QPointer<MdxFileManager> slot;
    return slot;
}

QString packFolderPath() {
    QString folder = MyFileManager::appMdxFilesFolderUrl().toLocalFile();
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

bool isInResources(const QString& title) {
    const auto location = MdxFileManager::locatePackWithTitle(title);
    return location && location->isResource;
}

} // namespace

void MdxFileManager::resetForTests() {
    mOrderDict() = QJsonObject{};
    delete holderSlot().data();
}

MdxFileManager::MdxFileManager(QWidget* parent)
    : QWidget(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setFixedSize(kWidth, kHeight);
}

MdxFileManager* MdxFileManager::holder() {
    QPointer<MdxFileManager>& slot = holderSlot();
    if (!slot) {
        slot = new MdxFileManager();
        // The page view must go before the shared web profile, which the application owns.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, slot, [] { delete holderSlot().data(); });
    }
    return slot;
}

void MdxFileManager::showUPWithContext(QWidget* context) {
    MdxFileManager* manager = holder();
    QWidget* over = context ? context->window() : nullptr;
    if (over) {
        const QRect frame = over->frameGeometry();
        manager->move(frame.center() - QPoint(kWidth / 2, kHeight / 2));
    }
    manager->show();
    if (over && over->windowHandle() && manager->windowHandle())
        manager->windowHandle()->setTransientParent(over->windowHandle());
    manager->raise();
    manager->activateWindow();
}

void MdxFileManager::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return; // back from the window system, not a new showing
    if (!mViewLoaded) {
        mViewLoaded = true;
        viewDidLoad();
    }
    viewDidAppear();
}

void MdxFileManager::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    viewDidDisappear();
}

void MdxFileManager::viewDidLoad() {
    setupWebView();
}

void MdxFileManager::viewDidAppear() {
    setupWindow();
    if (mWebView) {
        refetchOrderDict();
        // A loaded page gets the refreshed lists at once, with the language and the switch as
        // they are now; a page still loading gets all of it from the page start.
        if (mPageLoaded) pageStart();
    } else {
        setupWebView();
    }
    hasChangeOption = false;
}

void MdxFileManager::viewDidDisappear() {
    if (hasChangeOption) emit closedAfterChange();
}

void MdxFileManager::setupWindow() {
    setFixedSize(kWidth, kHeight);
    // A card: no title, only the close button (the flags are the window's from its making),
    // moved by dragging its background.
    if (QWidget* w = window()) w->setWindowTitle(QString());
    enbaleDragMove(this);
}

void MdxFileManager::setupWebView() {
    if (!mWebView) {
        mWebView = new WKWebViewWithDrop(this);
        layout()->addWidget(mWebView);
    }
    mWebView->mWKWebViewDropDelegate = this;
    mWebView->enableCallDeviceWithDelegate(this);
    const QUrl page = PageSchemes::urlForLocalPage(kPagePath);
    if (PageSchemes::filePathForLocalPageUrl(page).isEmpty())
        qCWarning(lcDictionary).noquote() << "the dictionary file page" << kPagePath
                                          << "is missing from the resources; the window stays empty";
    mWebView->load(page);
}

void MdxFileManager::evaluatePageScript(const QString& script) {
    // Before the page start its functions do not exist yet; the start sends everything anyway.
    if (mWebView && mPageLoaded) mWebView->evaluatePageScript(script);
}

QString MdxFileManager::singleQuotedScriptString(const QString& text) {
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\'':
            out += QStringLiteral("\\'");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case 0x2028:
            out += QStringLiteral("\\u2028");
            break;
        case 0x2029:
            out += QStringLiteral("\\u2029");
            break;
        default:
            out += c;
        }
    }
    return out + QLatin1Char('\'');
}

void MdxFileManager::updateOrderDict() {
    if (!mWebView) return;
    const auto text = SupportTools::encodeJsonFrom(mOrderDict());
    if (!text) return;
    evaluatePageScript(QStringLiteral("refreshLists('osx',") + *text + QStringLiteral(");"));
}

void MdxFileManager::updateLegacySearch() {
    if (Settings::mPreferredLanguage() == QLatin1String("it"))
        evaluatePageScript(Settings::getLegacySearch() ? QStringLiteral("setLegacySearch(true);")
                                                       : QStringLiteral("setLegacySearch(false);"));
    else
        evaluatePageScript(QStringLiteral("setLegacySearch('disable');"));
}

void MdxFileManager::pageStart() {
    updateOrderDict();
    evaluatePageScript(QStringLiteral("setPreferredLanguage(") +
                       singleQuotedScriptString(Settings::mPreferredLanguage()) + QStringLiteral(");"));
    updateLegacySearch();
}

void MdxFileManager::mWKWebViewDidFinishWithWebView(MyWKWebView* webView) {
    if (webView != mWebView) return;
    QPointer<MdxFileManager> self(this);
    SupportTools::delay(kPageStartDelay, [self] {
        if (!self) return;
        self->mPageLoaded = true;
        self->pageStart();
    });
}

void MdxFileManager::webviewDidFinishDrop() {
    refetchOrderDict();
    updateOrderDict();
    // The engine takes the new pack only when it reloads: closing the window does that.
    hasChangeOption = true;
}

void MdxFileManager::showToast(const QString& message) {
    SupportTools::showToastByMessage(message, this);
}

// ---- page messages ----

bool MdxFileManager::isStudyLanguage(const QString& language) {
    return language == QLatin1String("it") || language == QLatin1String("fr") ||
           language == QLatin1String("en");
}

bool MdxFileManager::isOrderDictFromPage(const QJsonObject& dict) {
    if (!hasOrderShape(dict)) return false;
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        for (const QJsonValue& item : it.value().toArray()) {
            const QJsonValue title = item.toObject().value(QStringLiteral("title"));
            if (!title.isString() || !isSafePackTitle(title.toString())) return false;
        }
    }
    return true;
}

std::optional<QString> MdxFileManager::packPathInFolderWithTitle(const QString& title) {
    if (!isSafePackTitle(title)) return std::nullopt;
    const QString folder = packFolderPath();
    const auto joined = MyFileManager::pathOfDirectory(folder, title);
    if (!joined) return std::nullopt;
    // Resolved, the file's folder must be the pack folder itself.
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString parent = QFileInfo(QFileInfo(*joined).absolutePath()).canonicalFilePath();
    if (root.isEmpty() || parent != root) return std::nullopt;
    return root + QLatin1Char('/') + title;
}

void MdxFileManager::mWKWebViewDidReceiveCallDeviceWithAction(const QString& action,
                                                              const QJsonValue& object) {
    if (action == QLatin1String("SET-LANGUAGE"))
        handleSetLanguage(object);
    else if (action == QLatin1String("SAVE-ORDER"))
        handleSaveOrder(object);
    else if (action == QLatin1String("SET-LEGACY"))
        handleSetLegacy(object);
    else if (action == QLatin1String("REMOVE-ITEM"))
        handleRemoveItem(object);
    else if (action == QLatin1String("EDIT-ITEM"))
        handleEditItem(object);
}

void MdxFileManager::handleSetLanguage(const QJsonValue& contents) {
    if (!contents.isString()) return;
    const QString language = contents.toString();
    // The code becomes part of keys, an engine argument and a server parameter.
    if (!isStudyLanguage(language)) {
        qCWarning(lcDictionary).noquote() << "SET-LANGUAGE: refused the language" << language
                                          << "; the study language stays" << Settings::mPreferredLanguage();
        return;
    }
    Settings::setPreferredLanguageWithLanguage(language);
    showToast(QStringLiteral("已修改学习语言"));
    hasChangeOption = true;
    updateLegacySearch();
}

void MdxFileManager::handleSaveOrder(const QJsonValue& contents) {
    if (!contents.isObject()) return;
    const QJsonObject dict = contents.toObject();
    if (!isOrderDictFromPage(dict)) {
        qCWarning(lcDictionary) << "SAVE-ORDER: refused an order that is not a list of packs per language;"
                                << "the order stays as it was";
        return;
    }
    mOrderDict() = dict;
    saveOrderDict();
    hasChangeOption = true;
}

void MdxFileManager::handleSetLegacy(const QJsonValue& contents) {
    if (!contents.isBool()) return;
    Settings::setLegacySearchWithLegacy(contents.toBool());
}

void MdxFileManager::handleRemoveItem(const QJsonValue& contents) {
    if (!contents.isString()) return;
    const QString title = contents.toString();
    const QString failed = QStringLiteral("删除失败");
    const QString ok = QStringLiteral("好的");
    const auto path = packPathInFolderWithTitle(title);
    if (!path) {
        qCWarning(lcDictionary).noquote()
            << "REMOVE-ITEM: refused the name" << title << "; nothing was removed";
        Alert::showWarningAlertByTitle(failed, QStringLiteral("词典包的名称无效。"), ok);
        return;
    }
    const QFileInfo info(*path);
    if (!info.exists() && !info.isSymLink()) {
        Alert::showWarningAlertByTitle(failed,
                                       isInResources(title)
                                           ? QStringLiteral("程序自带的词典包不能删除。")
                                           : QStringLiteral("“词典包”文件夹里没有这个文件。"),
                                       ok);
        return;
    }
    if (info.isDir() && !info.isSymLink()) {
        Alert::showWarningAlertByTitle(failed, QStringLiteral("这不是一个词典包文件。"), ok);
        return;
    }
    QFile file(*path);
    if (!file.remove()) {
        qCWarning(lcDictionary).noquote()
            << "REMOVE-ITEM: could not remove" << *path << ":" << file.errorString();
        Alert::showWarningAlertByTitle(failed, file.errorString(), ok);
        return;
    }
    hasChangeOption = true;
    // The removed pack leaves the lists at once.
    refetchOrderDict();
    updateOrderDict();
}

void MdxFileManager::handleEditItem(const QJsonValue& contents) {
    if (!contents.isObject()) return;
    const QJsonObject body = contents.toObject();
    const QJsonValue newDictValue = body.value(QStringLiteral("new_dict"));
    const QJsonValue oldNameValue = body.value(QStringLiteral("old_name"));
    const QJsonValue newNameValue = body.value(QStringLiteral("new_name"));
    if (!newDictValue.isObject() || !oldNameValue.isString() || !newNameValue.isString()) return;
    const QJsonObject newDict = newDictValue.toObject();
    if (!isOrderDictFromPage(newDict)) {
        qCWarning(lcDictionary) << "EDIT-ITEM: refused an order that is not a list of packs per language;"
                                << "nothing was renamed";
        return;
    }
    const QString oldName = oldNameValue.toString();
    const QString newName = newNameValue.toString();

    // On failure the page gets the lists back as they are, with the old name.
    auto fail = [this, oldName, newName](const QString& why) {
        qCWarning(lcDictionary).noquote() << "EDIT-ITEM: could not rename" << oldName << "to" << newName
                                          << ":" << why << "; the order stays as it was";
        Alert::showWarningAlertByTitle(QStringLiteral("修改名称失败"), why, QStringLiteral("好的"));
        updateOrderDict();
    };
    const auto from = packPathInFolderWithTitle(oldName);
    if (!from) return fail(QStringLiteral("原来的名称无效。"));
    if (!isSafePackTitle(newName)) return fail(QStringLiteral("新名称不能为空，也不能含有“/”或“\\”。"));
    if (!newName.endsWith(QLatin1String(".mdx"))) return fail(QStringLiteral("新名称必须以“.mdx”结尾。"));
    const auto to = packPathInFolderWithTitle(newName);
    if (!to) return fail(QStringLiteral("新名称无效。"));
    const QFileInfo fromInfo(*from);
    if (!fromInfo.exists() && !fromInfo.isSymLink())
        return fail(isInResources(oldName) ? QStringLiteral("程序自带的词典包不能改名。")
                                           : QStringLiteral("“词典包”文件夹里没有这个文件。"));
    if (fromInfo.isDir() && !fromInfo.isSymLink()) return fail(QStringLiteral("这不是一个词典包文件。"));
    const QFileInfo toInfo(*to);
    if (toInfo.exists() || toInfo.isSymLink()) return fail(QStringLiteral("已经有一个同名的词典包。"));
    QFile file(*from);
    if (!file.rename(*to)) return fail(file.errorString());

    mOrderDict() = newDict;
    saveOrderDict();
    hasChangeOption = true;
    updateOrderDict();
}

} // namespace lumi
