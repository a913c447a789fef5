#include "zelk_manager.h"

#include <new>

#include "InternalException.h"
#include "gen_base_low.h"
#include "metadata_interface.h"
#include "zelk_database.h"
#include "zelk_errors.h"
#include "zelk_factordef.h"
#include "zelk_proxy.h"

namespace ZELK {

namespace {

SingleToneManager* theInstance = nullptr;

// The database operations behind the facade come with the database; until then the facade
// answers the neutral value.
void databaseOperationMissing(const char* operation)
{
    gen__log_write("ERROR", "ZELK::Database::%s is not available yet\n", operation);
}

// Spelling of the pointer checks in the log: "((ullong)(calcFactorCreator) > 1000)".
using ullong = unsigned long long;

// The metadata library answers an attribute's options in one text of at most this size.
constexpr int MetadataOptionsSize = 6400;

int appendAttributeOptions(const QString& name, QStringList& options)
{
    const QByteArray attrName = name.toLocal8Bit();
    char** texts = nullptr;
    int count = 0;
    char* current = nullptr;
    ZELK_STATUS(zelk__proxy_get_attr_options(attrName.constData(), &texts, &count, &current));
    for (int i = 0; i < count; ++i)
        options.append(QString::fromLocal8Bit(texts[i]));
    return 0;
}

int appendCalculatedOptions(const QString& name, QStringList& options)
{
    FactorTemplates* calcFactorCreator = FactorTemplates::instance();
    ZELK_CHECK(((ullong)(calcFactorCreator) > 1000));
    options.append(calcFactorCreator->optionsOf(name));
    return 0;
}

int appendMetadataOptions(const QString& name, QStringList& options)
{
    const QByteArray attrName = name.toLocal8Bit();
    QByteArray buffer(MetadataOptionsSize, '\0');
    ZELK_RAISE_ON_FAILURE(metadata__Interface_get_attribute_options(attrName.constData(), buffer.data(),
                                                                    MetadataOptionsSize));
    options.append(QString::fromLocal8Bit(buffer.constData()).split(QLatin1Char('|')));
    return 0;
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

FactorDefSet* SingleToneManager::getSupplierFactorDefSet(const QString& /*setName*/)
{
    if (mDatabase)
        databaseOperationMissing("getSupplierFactorDefSet");
    return nullptr;
}

QStringList SingleToneManager::getTechnologyTypeNames(const QString& /*setName*/)
{
    if (mDatabase)
        databaseOperationMissing("getTechnologyTypeNames");
    return QStringList();
}

QStringList SingleToneManager::getFactorValueOptions(const QString& name, int /*units*/, int kind)
{
    QStringList options;
    try {
        int status = 0;
        switch (kind) {
        case 0:
            status = appendAttributeOptions(name, options);
            break;
        case 1:
            status = appendCalculatedOptions(name, options);
            break;
        case 2:
            status = appendMetadataOptions(name, options);
            break;
        default:
            break;
        }
        ZELK_RAISE_ON_FAILURE(status);
    } catch (...) {
        reportCurrentException();
    }
    return options;
}

} // namespace ZELK
