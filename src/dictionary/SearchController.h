#pragma once
// The one look-up controller of the program.
//
// This header holds, for now, the Italian word-form candidates and the base-form search with
// related words (bodies in SearchControllerCandidates.cpp); the look-up paths, the debounce and
// the result handling join this class here.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace lumi {

class SearchController : public QObject {
    Q_OBJECT
public:
    static SearchController& shared();

    // ---- Italian word-form candidates (SearchControllerCandidates.cpp) ----

    // Strips enclitic pronouns from the end of a verb form and rebuilds infinitives.
    static QStringList covertCombinedWordsWithParole(const std::optional<QString>& parole);
    // Masculine and singular forms of a plural or feminine form.
    static QStringList convertPlurWords(const std::optional<QString>& parole);
    // Both generators, each text kept at its first occurrence.
    static QStringList generateAllRelatedWords(const std::optional<QString>& parole);

    // The text itself when it is a headword, its base forms from the inflection table and every
    // candidate that is a headword, as [word, short meaning] pairs. The completion is called once,
    // on the calling thread, before this returns; `interrupted` is true when a newer look-up cut
    // a database answer short, and the pairs are then incomplete.
    using OriginCompletion = std::function<void(const QList<QStringList>& pairs, bool interrupted)>;
    void doOriginSearchWithRelatedWordsWithParoleIndice(const QString& paroleIndice,
                                                        const OriginCompletion& completion);

private:
    explicit SearchController(QObject* parent = nullptr);
};

} // namespace lumi
