// SPDX-License-Identifier: GPL-3.0-or-later
#include "dictionary/MdxFileManager.h"

#include "dictionary/DictionaryLog.h"
#include "mdx/MdxFile.h"
#include "mdx/Pack.h"
#include "platform/UserDefaults.h"
#include "tools/Alert.h"
#include "tools/MyFileManager.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"
#include "tools/ViewTools.h"
#include "web/PageSchemes.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHideEvent>
#include <QScreen>
#include <QSet>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace lumi {

namespace {

QJsonObject entry(const QString& title, bool forIndex, bool forMainpart) {
    return QJsonObject{{"title", title}, {"for-index", forIndex}, {"for-mainpart", forMainpart}};
}

// Every value an array of objects: the only stored shape that is taken.
bool hasOrderShape(const QJsonObject& dict) {
    // An object without keys passes. Titles are not looked at here; the callers check those
    // themselves.
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        if (!it.value().isArray()) return false;
        for (const QJsonValue& item : it.value().toArray())
            if (!item.isObject()) return false;
    }
    return true;
}

// QFileInfo follows links, so a link to a file counts as a file, while a link whose target is gone
// does not exist.
bool isRegularFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

} // namespace

// The one order in memory, shared by the static and the member functions. It is made on first use
// and stays empty until refetchOrderDict() or a page message fills it.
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

// The backslash is refused as well because it separates folders on Windows. The functions below
// that turn a title into a path ask here first.
bool MdxFileManager::isSafePackTitle(const QString& title) {
    return MyFileManager::isSafeFileName(title) && !title.contains(QLatin1Char('\\'));
}

// The resources are searched before the folder, so a file in the folder with the title of a
// built-in pack is not the one found. No value means an unsafe title or no such file in either
// place.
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
        // The ending is compared with its case, so "Name.MDX" is left out. The names keep the
        // order in which the file system lists them.
        if (name.endsWith(QLatin1String(".mdx")) && isSafePackTitle(name)) names.append(name);
    }
    return names;
}

// ---- packs that cannot be read ----

namespace {

// The result of one reading attempt, with the size and time the file had then. No reason means the
// pack could be read.
struct PackCheck {
    qint64 size = -1;
    QDateTime changed;
    std::optional<QString> reason;
};

// Results by absolute path, kept for as long as the program runs, so that a large pack is not
// opened again on each refresh of the page.
QHash<QString, PackCheck>& packChecks() {
    static QHash<QString, PackCheck> checks;
    return checks;
}

// The answer kept for the file as it is now, if any.
const PackCheck* keptCheck(const QFileInfo& info) {
    const auto it = packChecks().constFind(info.absoluteFilePath());
    // Both the size and the time must match, so a pack replaced under the same name is checked
    // anew. The pointer returned leads into the hash and holds only until the next insert.
    if (it == packChecks().constEnd() || it->size != info.size() || it->changed != info.lastModified())
        return nullptr;
    return &*it;
}

// A name of the folder's first level that the pack of this stem ("Name" of "Name.mdx") claims:
// "Name.mdd", "Name.<n>.mdd", or a resource file "Name.<…>.<kind>".
bool isOwnFileName(const QString& name, const QString& stem) {
    if (name == stem + QStringLiteral(".mdd")) return true;
    if (name.startsWith(stem + u'.') && name.endsWith(QLatin1String(".mdd"))) {
        // The 5 stands for the dot after the stem and the four characters of ".mdd". For
        // "Name.12.mdd" with the stem "Name" that is 11 - 4 - 5 = 2 characters from index 5, "12".
        // "Name.mdd", where the two dots are the same one, has already returned above.
        const QString number = name.mid(stem.size() + 1, name.size() - stem.size() - 5);
        bool isNumber = !number.isEmpty();
        // isDigit() also takes the digits of other scripts; the limit of 128 leaves just 0 to 9.
        for (const QChar c : number)
            isNumber = isNumber && c.isDigit() && c.unicode() < 128;
        if (isNumber) return true;
    }
    // A name ending in ".mdx" is a pack in its own right, so "Name.more.mdx" is not counted among
    // the files of "Name.mdx".
    return name.startsWith(stem + u'.', Qt::CaseInsensitive) && mdx::Pack::isResourceKind(name) &&
           !name.endsWith(QLatin1String(".mdx"));
}

} // namespace

// Looks only at kept results and never opens the pack. No value can therefore mean a readable
// pack, one not checked yet, or one changed since its check.
std::optional<QString> MdxFileManager::knownUnreadableReasonOfPackAt(const QString& path) {
    const QFileInfo info(path);
    const PackCheck* kept = keptCheck(info);
    return kept ? kept->reason : std::nullopt;
}

std::optional<QString> MdxFileManager::unreadableReasonOfPackAt(const QString& path) {
    const QFileInfo info(path);
    if (const PackCheck* kept = keptCheck(info)) return kept->reason;
    PackCheck check;
    // Size and time are taken before the pack is opened. If the file changes during the reading,
    // the entry no longer matches and the next call checks again.
    check.size = info.size();
    check.changed = info.lastModified();
    QString problem;
    const auto file = mdx::MdxFile::open(info.absoluteFilePath(), &problem);
    if (!file) {
        check.reason =
            problem.isEmpty() ? QStringLiteral("%1: cannot be read").arg(info.fileName()) : problem;
    } else if (file->isMdd()) {
        // A resource file can open without a problem and still holds no entries to look up, so it
        // gets a reason too.
        check.reason = QStringLiteral("%1: a resource file, not a dictionary").arg(info.fileName());
    }
    if (check.reason)
        qCWarning(lcDictionary).noquote()
            << "the pack" << info.absoluteFilePath() << "cannot be read:" << *check.reason;
    // Good results are kept as well as bad ones, so an unchanged pack is opened once and its
    // warning is logged once.
    packChecks().insert(info.absoluteFilePath(), check);
    return check.reason;
}

QJsonObject MdxFileManager::unreadablePacksInOrder() {
    QJsonObject unreadable;
    // This goes through the hidden list as well as the languages. A title found in several lists
    // is reported once, and a file that is no longer there is passed over.
    for (auto it = mOrderDict().constBegin(); it != mOrderDict().constEnd(); ++it) {
        for (const QJsonValue& item : it.value().toArray()) {
            const QJsonValue title = item.toObject().value(QStringLiteral("title"));
            if (!title.isString() || unreadable.contains(title.toString())) continue;
            const auto location = locatePackWithTitle(title.toString());
            // The packs among the resources are the program's own.
            if (!location || location->isResource) continue;
            if (const auto reason = unreadableReasonOfPackAt(location->path))
                unreadable.insert(title.toString(), *reason);
        }
    }
    return unreadable;
}

// Lists the files that go with a pack when it is removed, without deleting anything. The result
// can hold files beside the pack and files inside a folder of its name, but not the folder itself.
QStringList MdxFileManager::ownResourcePathsOfPack(const QString& title) {
    QStringList paths;
    if (!isSafePackTitle(title) || !title.endsWith(QLatin1String(".mdx"))) return paths;
    const QString stem = title.chopped(4);
    // The title ".mdx" alone has an empty stem, and with it each name starting with a dot could
    // look like a file of the pack.
    if (stem.isEmpty()) return paths;
    const QDir folder(MyFileManager::appMdxFilesFolderUrl().toLocalFile());
    if (!folder.exists()) return paths;
    // The System filter brings in links whose target is gone, which would otherwise be missing
    // from the list.
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // A file that another pack of the folder claims too is kept. With "A.mdx" and "A.1.mdx"
    // present, "A.1.mdd" looks like a numbered file of "A" but is also the main resource file of
    // "A.1", so removing "A.mdx" leaves it alone.
    QStringList otherStems;
    for (const QFileInfo& info : entries)
        if (info.fileName().endsWith(QLatin1String(".mdx")) && info.fileName() != title)
            otherStems << info.fileName().chopped(4);
    const auto claimedByAnother = [&otherStems](const QString& name) {
        return std::any_of(otherStems.cbegin(), otherStems.cend(),
                           [&name](const QString& other) { return isOwnFileName(name, other); });
    };
    for (const QFileInfo& info : entries) {
        const QString name = info.fileName();
        // A link to a folder is not walked into; it goes to the name test for files at the end of
        // the loop.
        if (info.isDir() && !info.isSymLink()) {
            // Name/: only its resource files, and the folders they leave empty.
            if (name.compare(stem, Qt::CaseInsensitive) != 0) continue;
            // Two packs whose names differ only in case would share this folder, so it is left as
            // it is while the other one is there.
            if (std::any_of(otherStems.cbegin(), otherStems.cend(), [&name](const QString& other) {
                    return name.compare(other, Qt::CaseInsensitive) == 0;
                }))
                continue;
            // Without the flag for following links the walk stays inside this folder, and a linked
            // folder shows up as a single entry.
            QDirIterator walk(info.filePath(),
                              QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                              QDirIterator::Subdirectories);
            QStringList inside;
            while (walk.hasNext()) {
                const QFileInfo found(walk.next());
                if ((!found.isDir() || found.isSymLink()) && mdx::Pack::isResourceKind(found.fileName()))
                    inside << found.filePath();
            }
            // The number of slashes stands for the depth, as all these paths begin with the same
            // folder. The deepest files come first.
            std::sort(inside.begin(), inside.end(),
                      [](const QString& a, const QString& b) { return a.count(u'/') > b.count(u'/'); });
            paths << inside;
            continue;
        }
        if (isOwnFileName(name, stem) && !claimedByAnother(name)) paths << info.filePath();
    }
    return paths;
}

namespace {
// The language and the list of packs the engine was last given. There is no value until
// engineTookPacks() has been called.
struct EngineList {
    QString language;
    QJsonArray list;
};
std::optional<EngineList>& engineList() {
    static std::optional<EngineList> taken;
    return taken;
}
} // namespace

// Replaces the earlier record as a whole. viewDidAppear() compares it with the current order to
// see whether the engine is behind.
void MdxFileManager::engineTookPacks(const QString& language, const QJsonArray& list) {
    engineList() = EngineList{language, list};
}

void MdxFileManager::saveOrderDict() {
    const auto text = SupportTools::encodeJsonFrom(mOrderDict());
    // If the order cannot be encoded, the text stored before stays in place.
    if (!text) return;
    platform::UserDefaults::standard().setString(kOrderDictKey, *text);
}

// Brings the order in line with the disk: the stored lists are read, entries without a file are
// dropped, new packs of the folder are added, and the result is kept in memory and stored. Call it
// again after files have come or gone.
void MdxFileManager::refetchOrderDict() {
    QJsonObject dict = defaultOrderDict();
    if (const auto stored = platform::UserDefaults::standard().string(kOrderDictKey)) {
        const auto decoded = SupportTools::decodeJsonToDictionaryWithJsonString(*stored);
        // Stored text that does not decode or has the wrong shape is ignored as a whole, and the
        // default lists are used.
        if (decoded && hasOrderShape(*decoded)) dict = *decoded;
    }
    if (!dict.value("hidden").isArray() || dict.value("hidden").toArray().isEmpty())
        dict.insert("hidden", QJsonArray{});

    // Holds the titles of all lists, the hidden one included. Without that, a pack the user has
    // hidden would be taken for a new one below and come back into the visible list.
    QSet<QString> known;
    // keys() gives a copy, so the lists can be replaced while the loop runs.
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
    // A language without a list yet starts with an empty one. New packs go to the end of the list
    // of the language being studied now: with "fr" set, a new "x.mdx" is appended to "fr" with
    // for-index false and for-mainpart true.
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

// The pointer turns null by itself when the window is deleted, so holder() can tell that it has to
// make a new one.
QPointer<MdxFileManager>& holderSlot() {
    static QPointer<MdxFileManager> slot;
    return slot;
}

QString packFolderPath() {
    QString folder = MyFileManager::appMdxFilesFolderUrl().toLocalFile();
    // Slashes at the end are cut off so that paths can be joined with exactly one. The size test
    // keeps the root folder "/" from becoming empty.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

// Chooses between two messages when a pack is not in the folder: it is one of the program's own,
// or it does not exist.
bool isInResources(const QString& title) {
    const auto location = MdxFileManager::locatePackWithTitle(title);
    return location && location->isResource;
}

} // namespace

void MdxFileManager::resetForTests() {
    mOrderDict() = QJsonObject{};
    engineList().reset();
    // Deleting the window clears the slot through its QPointer; without a window this deletes
    // null, which does nothing.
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

// There is one window for the whole program, made on first use. It has no parent and is kept when
// closed, so its page stays loaded for the next showing.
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
    // Without a context the window is neither moved nor tied to another one.
    QWidget* over = context ? context->window() : nullptr;
    if (over) {
        const QRect frame = over->frameGeometry();
        manager->move(frame.center() - QPoint(kWidth / 2, kHeight / 2));
    }
    manager->show();
    // The native window handle exists only once the window has been shown, so the transient parent
    // is set after show().
    if (over && over->windowHandle() && manager->windowHandle())
        manager->windowHandle()->setTransientParent(over->windowHandle());
    manager->raise();
    manager->activateWindow();
}

void MdxFileManager::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return; // back from the window system, not a new showing
    // The first showing makes the web view before viewDidAppear() asks for it; later showings skip
    // this step.
    if (!mViewLoaded) {
        mViewLoaded = true;
        viewDidLoad();
    }
    viewDidAppear();
}

void MdxFileManager::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimizing also hides the window, but the event then comes from the window system and does
    // not count as closing.
    if (event->spontaneous()) return;
    viewDidDisappear();
}

void MdxFileManager::viewDidLoad() {
    setupWebView();
}

void MdxFileManager::viewDidAppear() {
    setupWindow();
    bool packsChanged = false;
    if (mWebView) {
        refetchOrderDict();
        // Packs copied into the folder (or taken out of it) while the program ran are in the
        // list now but not in the engine: closing the window lets the engine take them.
        const QString language = Settings::mPreferredLanguage();
        // Without a record from the engine nothing counts as changed. The arrays are compared item
        // by item and in order, so a different order of the same packs is a change too.
        packsChanged = engineList() && (engineList()->language != language ||
                                        engineList()->list != mOrderDict().value(language).toArray());
        // A loaded page gets the refreshed lists at once, with the language and the switch as
        // they are now; a page still loading gets all of it from the page start.
        if (mPageLoaded) pageStart();
    } else {
        setupWebView();
    }
    // Each showing starts the flag afresh, which drops what an earlier showing left in it. From
    // here on the page messages and drops can only set it to true.
    hasChangeOption = packsChanged;
}

void MdxFileManager::viewDidDisappear() {
    // The flag is not cleared here; the next viewDidAppear() overwrites it.
    if (hasChangeOption) emit closedAfterChange();
}

void MdxFileManager::setupWindow() {
    setFixedSize(kWidth, kHeight);
    // A card: no title, only the close button (the flags are the window's from its making),
    // moved by dragging its background.
    if (QWidget* w = window()) w->setWindowTitle(QString());
    enbaleDragMove(this);
}

// Makes the view only if there is none, and loads the page each time. This object receives both
// the drops and the messages of the page. A missing page is only logged, and the load still goes
// ahead.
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

// Makes a script literal of any text, quotes included: a'b becomes 'a\'b'. A raw line break would
// end the literal with a syntax error, and the two Unicode line separators count as line breaks in
// older script engines, so they are written as escapes.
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

// Sends the order in memory as it is, without reading the disk order again; call
// refetchOrderDict() first when files have changed. The script has the form
// refreshLists('osx',{lists}); or refreshLists('osx',{lists},{reasons});
void MdxFileManager::updateOrderDict() {
    if (!mWebView) return;
    const auto text = SupportTools::encodeJsonFrom(mOrderDict());
    if (!text) return;
    // The packs of the folder that cannot be read come as a third argument, title → reason.
    QString unreadable;
    // This may open packs that have no kept result yet, so the first call can take longer than the
    // next ones. If the reasons cannot be encoded, the lists still go out without them.
    if (const QJsonObject packs = unreadablePacksInOrder(); !packs.isEmpty()) {
        if (const auto json = SupportTools::encodeJsonFrom(packs)) unreadable = QLatin1Char(',') + *json;
    }
    evaluatePageScript(QStringLiteral("refreshLists('osx',") + *text + unreadable + QStringLiteral(");"));
}

void MdxFileManager::updateLegacySearch() {
    // The legacy search exists for Italian alone; for other languages the page is told to disable
    // the switch.
    if (Settings::mPreferredLanguage() == QLatin1String("it"))
        evaluatePageScript(Settings::getLegacySearch() ? QStringLiteral("setLegacySearch(true);")
                                                       : QStringLiteral("setLegacySearch(false);"));
    else
        evaluatePageScript(QStringLiteral("setLegacySearch('disable');"));
}

// Gives the page its whole state: lists, language and switch. It runs once the page has loaded and
// again each time the window reappears with a loaded page.
void MdxFileManager::pageStart() {
    updateOrderDict();
    evaluatePageScript(QStringLiteral("setPreferredLanguage(") +
                       singleQuotedScriptString(Settings::mPreferredLanguage()) + QStringLiteral(");"));
    updateLegacySearch();
}

void MdxFileManager::mWKWebViewDidFinishWithWebView(MyWKWebView* webView) {
    if (webView != mWebView) return;
    // The window can be deleted during the delay, so the callback holds a guarded pointer and does
    // nothing when it is gone.
    QPointer<MdxFileManager> self(this);
    SupportTools::delay(kPageStartDelay, [self] {
        if (!self) return;
        // The flag must be set before pageStart(), because evaluatePageScript() drops scripts as
        // long as it is false.
        self->mPageLoaded = true;
        self->pageStart();
    });
}

void MdxFileManager::webviewDidFinishDrop() {
    // The order is read again first, so that the list sent to the page already holds the dropped
    // pack.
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

// Tests an order sent by the page before it replaces the one in memory. A missing language is
// accepted, and so is a title without a file, which the next refetchOrderDict() drops.
// {"it":[],"hidden":[]} passes; {"xx":[]} passes only if the current order has the key "xx".
bool MdxFileManager::isOrderDictFromPage(const QJsonObject& dict) {
    if (!hasOrderShape(dict)) return false;
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        // The page edits the lists it was given; a key of its own would replace them all.
        if (!isStudyLanguage(it.key()) && it.key() != QLatin1String("hidden") &&
            !mOrderDict().contains(it.key()))
            return false;
        // Titles are used to build paths later, so one unsafe or missing title refuses the whole
        // order.
        for (const QJsonValue& item : it.value().toArray()) {
            const QJsonValue title = item.toObject().value(QStringLiteral("title"));
            if (!title.isString() || !isSafePackTitle(title.toString())) return false;
        }
    }
    return true;
}

// Gives the path a pack of this title has or would have in the folder, for removing and renaming.
// The file does not have to exist; the folder does.
std::optional<QString> MdxFileManager::packPathInFolderWithTitle(const QString& title) {
    if (!isSafePackTitle(title)) return std::nullopt;
    const QString folder = packFolderPath();
    const auto joined = MyFileManager::pathOfDirectory(folder, title);
    if (!joined) return std::nullopt;
    // Resolved, the file's folder must be the pack folder itself.
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString parent = QFileInfo(QFileInfo(*joined).absolutePath()).canonicalFilePath();
    // canonicalFilePath() is empty for a folder that does not exist. Two empty paths would be
    // equal, so the root is tested on its own.
    if (root.isEmpty() || parent != root) return std::nullopt;
    // The folder is resolved but the file is not, so removing or renaming a link acts on the link
    // and not on its target.
    return root + QLatin1Char('/') + title;
}

// Passes each message on by its action; an unknown action is ignored. The handlers check the type
// of the contents themselves, as they come from the page.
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
    // The switch depends on the language: going from "it" to "fr" disables it, and going back
    // shows the stored setting.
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
    // The page's order replaces the old one as a whole, so a list the page left out is gone from
    // memory and from the stored text.
    mOrderDict() = dict;
    saveOrderDict();
    hasChangeOption = true;
}

void MdxFileManager::handleSetLegacy(const QJsonValue& contents) {
    if (!contents.isBool()) return;
    // The setting changes at once. hasChangeOption stays as it is, so this switch alone does not
    // make closing the window report a change.
    Settings::setLegacySearchWithLegacy(contents.toBool());
}

// Checks the title and the file first, then deletes the pack, then its resources, and updates the
// lists last. Each refusal before the deletion leaves disk and order untouched.
void MdxFileManager::handleRemoveItem(const QJsonValue& contents) {
    if (!contents.isString()) return;
    const QString title = contents.toString();
    auto refuse = [&title](const QString& why) {
        qCWarning(lcDictionary).noquote() << "REMOVE-ITEM: did not remove" << title << ":" << why;
        Alert::showWarningAlertByTitle(QStringLiteral("删除失败"), why, QStringLiteral("好的"));
    };
    if (!isSafePackTitle(title)) return refuse(QStringLiteral("词典包的名称无效。"));
    // Only packs are removed here; their resources go with them.
    if (!title.endsWith(QLatin1String(".mdx"))) return refuse(QStringLiteral("只能删除 .mdx 词典包。"));
    // No folder yet holds nothing: the same answer as a folder without the file.
    const auto path = packPathInFolderWithTitle(title);
    const QFileInfo info(path.value_or(QString()));
    // A link whose target is gone does not exist for QFileInfo, but it is still an entry of the
    // folder and can be removed, hence the second test.
    if (!path || (!info.exists() && !info.isSymLink()))
        return refuse(isInResources(title) ? QStringLiteral("程序自带的词典包不能删除。")
                                           : QStringLiteral("“词典包”文件夹里没有这个文件。"));
    if (info.isDir() && !info.isSymLink()) return refuse(QStringLiteral("这不是一个词典包文件。"));
    const QStringList resources = ownResourcePathsOfPack(title);
    QFile file(*path);
    // The pack goes before its resources. If it cannot be deleted, the function ends here and the
    // pack keeps all its files.
    if (!file.remove()) return refuse(file.errorString());
    hasChangeOption = true;
    QStringList left;
    // The slash at the end keeps the pack folder itself out of the cleanup. With the folder /d/p
    // the root is "/d/p/": /d/p/Name starts with it and may go, while /d/p does not and ends the
    // climb.
    const QString root = QDir::cleanPath(packFolderPath()) + u'/';
    for (const QString& resource : resources) {
        const QFileInfo r(resource);
        // A file that cannot be deleted is noted and the loop goes on, so one failure does not
        // keep the others from going.
        if (!QFile::remove(resource)) left << r.fileName();
        // Folders of the pack's own folder that its resources leave empty go too.
        for (QDir dir = r.dir();
             QDir::cleanPath(dir.absolutePath()).startsWith(root) &&
             dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);) {
            const QString name = dir.dirName();
            // A folder is removed by name from its parent, so the climb comes first. After that
            // dir is the parent, which the loop tests next: when Name/a becomes empty it goes, and
            // then Name if nothing else is in it.
            if (!dir.cdUp() || !dir.rmdir(name)) break;
        }
    }
    // The removed pack leaves the lists at once.
    refetchOrderDict();
    updateOrderDict();
    if (!left.isEmpty()) {
        qCWarning(lcDictionary).noquote() << "REMOVE-ITEM: removed" << title << "but not its files" << left;
        Alert::showWarningAlertByTitle(QStringLiteral("删除失败"),
                                       QStringLiteral("词典包已删除，但这些文件没能删除：") +
                                           left.join(QStringLiteral("、")),
                                       QStringLiteral("好的"));
    }
}

// Renames a pack file and takes over the page's order in one step. The new order is stored as
// sent, so it has to hold the new name already; nothing here puts it in.
void MdxFileManager::handleEditItem(const QJsonValue& contents) {
    if (!contents.isObject()) return;
    const QJsonObject body = contents.toObject();
    const QJsonValue newDictValue = body.value(QStringLiteral("new_dict"));
    const QJsonValue oldNameValue = body.value(QStringLiteral("old_name"));
    const QJsonValue newNameValue = body.value(QStringLiteral("new_name"));
    // A missing field reads as undefined and fails its type test, so an incomplete message is
    // dropped without an alert.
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
    if (!isSafePackTitle(oldName)) return fail(QStringLiteral("原来的名称无效。"));
    if (!isSafePackTitle(newName)) return fail(QStringLiteral("新名称不能为空，也不能含有“/”或“\\”。"));
    if (!newName.endsWith(QLatin1String(".mdx"))) return fail(QStringLiteral("新名称必须以“.mdx”结尾。"));
    // No folder yet holds nothing: the same answer as a folder without the file.
    const auto from = packPathInFolderWithTitle(oldName);
    const QFileInfo fromInfo(from.value_or(QString()));
    if (!from || (!fromInfo.exists() && !fromInfo.isSymLink()))
        return fail(isInResources(oldName) ? QStringLiteral("程序自带的词典包不能改名。")
                                           : QStringLiteral("“词典包”文件夹里没有这个文件。"));
    if (fromInfo.isDir() && !fromInfo.isSymLink()) return fail(QStringLiteral("这不是一个词典包文件。"));
    const auto to = packPathInFolderWithTitle(newName);
    if (!to) return fail(QStringLiteral("新名称无效。"));
    const QFileInfo toInfo(*to);
    // A link whose target is gone also takes up the name. An unchanged name is refused here too,
    // because the file itself is then found.
    if (toInfo.exists() || toInfo.isSymLink()) return fail(QStringLiteral("已经有一个同名的词典包。"));
    QFile file(*from);
    // The file is renamed before the order is touched. The other way round, a failed rename would
    // leave a stored title without a file, and the next refetchOrderDict() would drop that entry.
    if (!file.rename(*to)) return fail(file.errorString());

    mOrderDict() = newDict;
    saveOrderDict();
    hasChangeOption = true;
    // The page gets the order that is now stored, along with the reasons for packs that cannot be
    // read, which are listed by title and so follow the new name.
    updateOrderDict();
}

} // namespace lumi
