// The facade: the one entry into the rules database for every other part of the module.
#pragma once

#include <QString>

namespace ZELK {

class Database;

class SingleToneManager {
public:
    // The process-wide facade, created (with its database) on the first call; the pointer is
    // stored only after the constructor has returned.
    static SingleToneManager* GetInstance();

    virtual ~SingleToneManager();
    SingleToneManager(const SingleToneManager&) = delete;
    SingleToneManager& operator=(const SingleToneManager&) = delete;

    // The classification chosen for a step id; empty when there is none.
    virtual QString getClassificationName(int stepId);

protected:
    // Creates the database and runs its start-up load.
    SingleToneManager();
    // For a facade that stands in for this one without a database of its own.
    struct WithoutDatabase {};
    explicit SingleToneManager(WithoutDatabase);
    // Makes another facade the instance (null: none, so the next GetInstance creates one) and
    // answers the one it replaced; the caller owns both.
    static SingleToneManager* replaceInstance(SingleToneManager* facade);

private:
    bool mLoaded = false;
    Database* mDatabase = nullptr;
};

} // namespace ZELK
