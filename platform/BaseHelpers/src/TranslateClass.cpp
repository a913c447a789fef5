/*
 * Translates names both ways through two lookup tables that init builds from one list of pairs;
 * names not found come back unchanged.
 */
#include "TranslateClass.h"

TranslateClass::TranslateClass() = default;

TranslateClass::~TranslateClass() = default;

QString TranslateClass::external2internal(const QString& external) { return mToInternal.value(external, external); }

QString TranslateClass::internal2external(const QString& internal) { return mToExternal.value(internal, internal); }

bool TranslateClass::init()
{
    mToExternal.clear();
    mToInternal.clear();
    bool unique = true;
    for (const auto& pair : mPairs) {
        // The first pair wins: (a,x), (b,x) maps x back to a, and init answers false.
        if (mToExternal.contains(pair.first))
            unique = false;
        else
            mToExternal.insert(pair.first, pair.second);
        if (mToInternal.contains(pair.second))
            unique = false;
        else
            mToInternal.insert(pair.second, pair.first);
    }
    return unique && !mPairs.isEmpty();
}
