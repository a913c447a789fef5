// Translates between internal codes and the texts shown for them, in both directions.
#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

class TranslateClass {
public:
    TranslateClass();
    virtual ~TranslateClass();

    // The code of a shown text; a text without a code is answered unchanged.
    virtual QString external2internal(const QString& external);
    // The shown text of a code; a code without a text is answered unchanged.
    virtual QString internal2external(const QString& internal);
    // Builds both directions from mPairs. False when the list is empty or a code or a text
    // occurs twice; the first pair of a repeated code or text wins.
    virtual bool init();

protected:
    // (internal code, external text), filled by the subclass's constructor before init.
    QList<QPair<QString, QString>> mPairs;

private:
    QHash<QString, QString> mToExternal;
    QHash<QString, QString> mToInternal;
};
