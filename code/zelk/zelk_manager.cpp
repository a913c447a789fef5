#include "zelk_manager.h"

#include <new>

#include "gen_base_low.h"
#include "zelk_database.h"

namespace ZELK {

namespace {

SingleToneManager* theInstance = nullptr;

// The database operations behind the facade come with the database; until then the facade
// answers the neutral value.
void databaseOperationMissing(const char* operation)
{
    gen__log_write("ERROR", "ZELK::Database::%s is not available yet\n", operation);
}

} // namespace

SingleToneManager* SingleToneManager::GetInstance()
{
    if (!theInstance) {
        SingleToneManager* created = new SingleToneManager();
        theInstance = created;
    }
    return theInstance;
}

SingleToneManager::SingleToneManager() : mDatabase(new (std::nothrow) Database())
{
    if (mDatabase)
        databaseOperationMissing("load");
    mLoaded = false;
}

SingleToneManager::SingleToneManager(WithoutDatabase) {}

// The database lives as long as the process; the facade does not release it.
SingleToneManager::~SingleToneManager() = default;

SingleToneManager* SingleToneManager::replaceInstance(SingleToneManager* facade)
{
    SingleToneManager* previous = theInstance;
    theInstance = facade;
    return previous;
}

QString SingleToneManager::getClassificationName(int /*stepId*/)
{
    if (mDatabase)
        databaseOperationMissing("getClassificationName");
    return QString();
}

} // namespace ZELK
