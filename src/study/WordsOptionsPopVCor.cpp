// SPDX-License-Identifier: GPL-3.0-or-later
#include "study/WordsOptionsPopVCor.h"

namespace lumi {

namespace {
using V = Settings::Value;
struct Cache {
    QMutex lock;
    V order = V::order_origin;
    V memoMode = V::memo_mode_normal;
    QList<V> curveMemos = {V::curve_memo_start, V::curve_memo_known, V::curve_memo_familiar,
                           V::curve_memo_danger, V::curve_memo_untracked};
    V mark = V::mark_shown;
    V shortMean = V::short_mean_off;
};
Cache& cache() {
    static Cache c;
    return c;
}
} // namespace

Settings::Value WordsOptionsPopVCor::order() {
    QMutexLocker l(&cache().lock);
    return cache().order;
}
Settings::Value WordsOptionsPopVCor::memoMode() {
    QMutexLocker l(&cache().lock);
    return cache().memoMode;
}
QList<Settings::Value> WordsOptionsPopVCor::curveMemos() {
    QMutexLocker l(&cache().lock);
    return cache().curveMemos;
}
Settings::Value WordsOptionsPopVCor::mark() {
    QMutexLocker l(&cache().lock);
    return cache().mark;
}
Settings::Value WordsOptionsPopVCor::shortMean() {
    QMutexLocker l(&cache().lock);
    return cache().shortMean;
}

void WordsOptionsPopVCor::refetchRules() {
    using K = Settings::Key;
    const V order = Settings::getScopedDisplayingValueWithKey("GLOBAL", K::Order);
    const V memoMode = Settings::getDisplayingValueWithKey(K::MemoMode);
    const QList<V> curveMemos = Settings::getScopedDisplayingValuesWithKey("GLOBAL", K::CurveMemos);
    const V mark = Settings::getDisplayingValueWithKey(K::Mark);
    const V shortMean = Settings::getDisplayingValueWithKey(K::ShortMean);
    QMutexLocker l(&cache().lock);
    cache().order = order;
    cache().memoMode = memoMode;
    cache().curveMemos = curveMemos;
    cache().mark = mark;
    cache().shortMean = shortMean;
}

void WordsOptionsPopVCor::resetForTests() {
    QMutexLocker l(&cache().lock);
    cache().order = V::order_origin;
    cache().memoMode = V::memo_mode_normal;
    cache().curveMemos = {V::curve_memo_start, V::curve_memo_known, V::curve_memo_familiar,
                          V::curve_memo_danger, V::curve_memo_untracked};
    cache().mark = V::mark_shown;
    cache().shortMean = V::short_mean_off;
}

} // namespace lumi
