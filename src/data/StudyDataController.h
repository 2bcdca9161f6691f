#pragma once
// The in-memory study model: the store's lists, words, notes and history, regrouped into
// study lists, word books and their chapters for the current study language.
#include <QList>

namespace lumi {

class List;

class StudyDataController {
public:
    static StudyDataController& shared();

    // The live word lists of the current study language that are not word books, in display order.
    QList<List*> studyLists;
    // One list per chapter of the current language's word books.
    QList<List*> studyBookChapters;

    // Uploads the records changed since the last upload and, when asked, downloads the
    // server's study data after a successful upload.
    void uploadDataWithShouldDownload(bool shouldDownload);

private:
    StudyDataController() = default;
};

} // namespace lumi
