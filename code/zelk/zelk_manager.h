// The facade: the one entry into the rules database for every other part of the module.
#pragma once

#include <QString>
#include <QStringList>

namespace ZELK {

class Database;
class FactorDefSet;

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
    // The factor definitions of a classification set (empty name: the current set); not owned.
    virtual FactorDefSet* getSupplierFactorDefSet(const QString& setName);
    // The names of the set's technology types (its classifications), in list order.
    virtual QStringList getTechnologyTypeNames(const QString& setName);
    // The options a new factor offers: kind 0 those of the host attribute, 1 those of the
    // calculated factor of that name, 2 those the attribute metadata knows; other kinds none.
    // The units play no part. A failure is shown in the error box and the list so far answered.
    virtual QStringList getFactorValueOptions(const QString& name, int units, int kind);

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
