// The base of a test's own facade: while it lives it is the module's facade (and so the model
// context), and the facade it replaced comes back when it goes. A test derives from it and
// overrides the answers it changes. No test framework here: the benchmarks use it too.
#pragma once

#include "zelk_manager.h"

namespace testsupport {

class ReplacingFacade : public ZELK::SingleToneManager {
public:
    ~ReplacingFacade() override { replaceInstance(mReplaced); }
    ReplacingFacade(const ReplacingFacade&) = delete;
    ReplacingFacade& operator=(const ReplacingFacade&) = delete;

protected:
    // Over a database of its own, loaded as the module loads it.
    ReplacingFacade() : mReplaced(replaceInstance(this)) {}
    // Without a database: every answer that needs one is the test's.
    explicit ReplacingFacade(WithoutDatabase without) : SingleToneManager(without), mReplaced(replaceInstance(this)) {}

private:
    ZELK::SingleToneManager* mReplaced;
};

} // namespace testsupport
