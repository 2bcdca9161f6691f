// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The study store that the study-side benchmarks start from: lists of words whose curves hold a
// few reviews at different ages, saved in one go.
#include "data/Curve.h"
#include "data/modern/CoreDataManager.h"

#include <QDateTime>

namespace lumi::bench {

// lists × wordsPerList words; every bookEvery-th list is a word book (0: none).
inline void fillStudyStore(int lists, int wordsPerList, int bookEvery = 0) {
    auto& context = CoreDataManager::shared().managedObjectContext();
    const QDateTime start(QDate(2026, 2, 1), QTime(9, 0));
    for (int l = 0; l < lists; ++l) {
        auto* list = static_cast<List*>(context.insertNewObject("List"));
        const QString id = QStringLiteral("2026.2.1.90000-%1").arg(l, 12, 10, QLatin1Char('0'));
        list->setUnico_id(id);
        list->setList_name(QStringLiteral("列表 %1").arg(l, 3, 10, QLatin1Char('0')));
        list->setPreferred_language(QStringLiteral("it"));
        list->setBeing(QStringLiteral("NewAdd"));
        list->setIs_book(bookEvery > 0 && l % bookEvery == bookEvery - 1);
        for (int i = 0; i < wordsPerList; ++i) {
            auto* w = static_cast<Word*>(context.insertNewObject("Word"));
            const QString text = QStringLiteral("parola%1_%2").arg(l).arg(i);
            w->setWord_string(text);
            w->setWord_key(QStringLiteral("significato, senso; valore"));
            w->setParent_list_unico_id(id);
            w->setPreferred_language(QStringLiteral("it"));
            w->setBeing(QStringLiteral("NewAdd"));
            w->setMemo(i % 7 - 1);
            QJsonObject curve = Curve::makeNewCurve(text, id, start.addDays(i % 20));
            for (int r = 0; r < i % 4; ++r)
                curve = Curve::curveAddMemoPointWithWordCurve(curve, start.addDays(i % 20 + 2 * (r + 1)));
            w->setCurve_points(Curve::encodeCurve(curve));
        }
    }
    if (const auto error = context.save())
        qFatal("the bench store could not be saved: %s", qPrintable(*error));
}

} // namespace lumi::bench
