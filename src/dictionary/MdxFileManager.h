// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The order of the dictionary packs, per study language, and its storage under "ORDER-DICT";
// and the dictionary file page: a modal window whose local page orders the packs of each study
// language, marks which are searched and which give the main part, renames and removes the
// user's packs, picks the study language and the built-in-database switch, and takes dropped
// ".mdx" files. The order and its refresh are class-level and used without an instance.
#include "dictionary/WKWebViewWithDrop.h"
#include "web/MyWKWebViewDelegate.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

namespace lumi {

class MdxFileManager : public QWidget, public MyWKWebViewDelegate, public WKWebViewDropDelegate {
    Q_OBJECT
public:
    static inline const QString kOrderDictKey = QStringLiteral("ORDER-DICT");

    // The packs this program bundles among its resources (made at build time from Debian's
    // open dictionaries). Italian has only its main dictionary: the Italian collocation,
    // synonym and conjugation slots have no bundled pack and are left out of the default.
    static inline const QString kBuiltInItalianPack = QStringLiteral("FreeDict-Italiano-English.mdx");
    static inline const QString kBuiltInFrenchPack = QStringLiteral("FreeDict-Francais-English.mdx");
    static inline const QString kBuiltInEnglishPack = QStringLiteral("WordNet-English.mdx");
    // The folder of the packs bundled with the program: "packs" in the resource folder.
    static QString builtInPacksPath();

    // Language code (and "hidden") → list of entries {"title", "for-index", "for-mainpart", …}.
    static QJsonObject& mOrderDict();

    // Rebuilds the order from the stored text (or the default), drops packs whose files are gone,
    // appends new packs of the dictionary-pack folder to the current language and stores it.
    static void refetchOrderDict();
    // Stores the order as compact JSON text under "ORDER-DICT".
    static void saveOrderDict();
    static QJsonObject defaultOrderDict();

    // A pack title is a bare file name: not empty, no "/", "\\" or NUL, not "." or "..".
    static bool isSafePackTitle(const QString& title);
    // Where a pack of that title lies: among the resources first, then in the dictionary-pack
    // folder; none for an unsafe title or when neither holds a regular file of that name.
    struct PackLocation {
        QString path;
        bool isResource = false;
    };
    static std::optional<PackLocation> locatePackWithTitle(const QString& title);
    // The regular files of the dictionary-pack folder whose name ends in ".mdx", in the order the
    // file system gives them.
    static QStringList packFileNamesInFolder();

    // Why the pack file at the path cannot be read (the engine's reason); none when it opens.
    // The answer is kept for the file as it is (its size and time of change): each version of a
    // file is opened once.
    static std::optional<QString> unreadableReasonOfPackAt(const QString& path);
    // The kept answer only, without opening anything: none when the file opens or has not been
    // tried as it is now.
    static std::optional<QString> knownUnreadableReasonOfPackAt(const QString& path);
    // Title → reason of every pack of the dictionary-pack folder in the order that cannot be read.
    static QJsonObject unreadablePacksInOrder();
    // The files of the dictionary-pack folder that belong to the pack of that title (a name
    // ending in ".mdx"): its resource volumes (Name.mdd, Name.1.mdd, …), the resource files
    // named after it (Name.css, Name.png, …) and the resource files in its folder Name/; a file
    // that another pack of the folder claims the same way is left out. Deepest first.
    static QStringList ownResourcePathsOfPack(const QString& title);

    // The engine was made with this language's list of the order. The file page compares it with
    // the list it finds when it opens: packs copied into the folder, or taken out of it, since
    // then reach the engine when the window closes.
    static void engineTookPacks(const QString& language, const QJsonArray& list);

    // Forgets the order and destroys the file page's window (tests only).
    static void resetForTests();

    // ---- the dictionary file page ----

    static inline const QString kPagePath = QStringLiteral("MdxFileManager/index.html");
    static constexpr int kWidth = 650;
    static constexpr int kHeight = 450;
    // The page start runs this long after each finished load of the page.
    static constexpr double kPageStartDelay = 0.5;

    // The one window, made on first use; its web view and page load with the first showing.
    static MdxFileManager* holder();
    // Shows the window, modal, over the context's window.
    static void showUPWithContext(QWidget* context);

    // Something was changed since the window was last shown (study language, order, a pack
    // removed, renamed or dropped in, or packs that came into or left the folder meanwhile):
    // closing it then reloads the per-language data.
    bool hasChangeOption = false;
    QPointer<WKWebViewWithDrop> mWebView;

    void viewDidLoad();
    void viewDidAppear();
    void viewDidDisappear();
    void setupWindow();
    void setupWebView();
    // refreshLists('osx', <the whole order>).
    void updateOrderDict();
    // setLegacySearch(true|false) for Italian, setLegacySearch('disable') for the other languages.
    void updateLegacySearch();
    // What runs after each load of the page: the lists, the study language, the switch.
    void pageStart();

    void mWKWebViewDidFinishWithWebView(MyWKWebView* webView) override;
    void mWKWebViewDidReceiveCallDeviceWithAction(const QString& action, const QJsonValue& object) override;
    void webviewDidFinishDrop() override;

    // The study languages the page may pick.
    static bool isStudyLanguage(const QString& language);
    // An order sent by the page: every key a study language, "hidden" or a key the order already
    // has, every value a list of entries, every entry's title a safe pack title.
    static bool isOrderDictFromPage(const QJsonObject& dict);
    // The path of a pack in the dictionary-pack folder; none when the title is not a bare file
    // name or the path would leave the folder.
    static std::optional<QString> packPathInFolderWithTitle(const QString& title);
    // A single-quoted JavaScript string literal of the text.
    static QString singleQuotedScriptString(const QString& text);

signals:
    // The window was closed after a change; app reloads the per-language data on it.
    void closedAfterChange();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    explicit MdxFileManager(QWidget* parent = nullptr);
    void evaluatePageScript(const QString& script);
    void handleSetLanguage(const QJsonValue& contents);
    void handleSaveOrder(const QJsonValue& contents);
    void handleSetLegacy(const QJsonValue& contents);
    void handleRemoveItem(const QJsonValue& contents);
    void handleEditItem(const QJsonValue& contents);
    void showToast(const QString& message);

    bool mViewLoaded = false;
    bool mPageLoaded = false; // the page has loaded and started once
};

} // namespace lumi
