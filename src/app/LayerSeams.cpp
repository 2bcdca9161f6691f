// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/LayerSeams.h"

#include "app/BooksVCor.h"
#include "app/DiscoverVCor.h"
#include "app/LoginVCor.h"
#include "app/MainVCor.h"
#include "app/MainWCor.h"
#include "app/StudyDataPresenter.h"
#include "data/StudyDataController.h"
#include "lookup/AppuntiEditorVCor.h"
#include "lookup/EXSearchWindow.h"
#include "study/StudyVCor.h"
#include "study/WordsOptionsPopVCor.h"
#include "study/WordsVCor.h"
#include "tools/Alert.h"
#include "tools/Settings.h"
#include "tools/SupportTools.h"
#include "web/MyWKWebView.h"

namespace lumi {

void LayerSeams::install() {
    Alert::Actions alertActions;
    alertActions.showLogin = [](QWidget* context) { LoginVCor::showUPWithContext(context, nullptr); };
    alertActions.syncStudyData = [] { StudyDataController::shared().uploadDataWithShouldDownload(true); };
    Alert::setActions(std::move(alertActions));

    // What the study model reports (toasts, alerts, pasteboard texts) and its sync's login check.
    StudyDataPresenter::install();

    SupportTools::MainViewHost host;
    host.topViewController = []() -> QWidget* { return MainVCor::holder(); };
    host.toastHost = []() -> QWidget* {
        auto* window = MainWCor::holder();
        return window ? window->centralWidget() : nullptr;
    };
    host.mainWindow = []() -> QWidget* { return MainWCor::holder(); };
    SupportTools::setMainViewHost(std::move(host));

    Settings::StudyQueries queries;
    queries.studyListCount = [] { return StudyDataController::shared().studyLists.size(); };
    queries.studyBookChapterCount = [] { return StudyDataController::shared().studyBookChapters.size(); };
    queries.wordListInNormalMemoMode = [] {
        return WordsVCor::holder() && WordsOptionsPopVCor::memoMode() == Settings::Value::memo_mode_normal;
    };
    Settings::setStudyQueries(std::move(queries));

    MyWKWebView::Seams pages;
    pages.lookUpWord = [](const QString& word) { EXSearchWindow::handleCatchWordWithWordString(word); };
    pages.reloadDiscover = [] {
        if (auto* main = MainVCor::holder()) main->SwitchTabWithSender(main->mTabDiscoverButton);
        if (auto* discover = DiscoverVCor::shared()) discover->reloadContentView();
    };
    pages.isLoginWindow = [](const QWidget* owner) {
        return qobject_cast<const LoginVCor*>(owner) != nullptr;
    };
    MyWKWebView::setSeams(std::move(pages));

    // The automatic login of the page host, and the word-book store's scene.
    LoginVCor::installSeams();
    BooksVCor::registerStoryBoardController();

    // The word list's scene, which the study page embeds, and the word-book grouping menu of
    // the word-list options behind the study page's 分组 button.
    WordsVCor::registerStoryBoardController();
    StudyVCor::setGroupingMenuSeam(
        [](QWidget* sender) { WordsOptionsPopVCor::shared().showBooksMenuWithSender(sender); });

    // The notes editor: its scene, the detail view's notes button and the word cards' menu.
    AppuntiEditorVCor::registerStoryBoardController();
    WordsVCor::setNotesEditorOpener(
        [](QWidget* context, const QString& word, const QString& key, Word* ofWord) {
            AppuntiEditorVCor::showUPWithContext(context, word, key, ofWord);
        });
}

} // namespace lumi
