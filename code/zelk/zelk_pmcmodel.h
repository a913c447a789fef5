// The classifications table: one classification set's technology types as a table model, one row
// per factor their rules test and one column per type in evaluation order. The model holds no
// rule data; every call asks the facade, so the table always shows the facade's present state.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <QStringList>

#include "UnitsSensitiveEntity_Interface.h"

namespace ZELK {

// The operator kind of a bare value in a classification cell (taken as equal); the other kinds are
// the condition-operator codes 0 to 10.
constexpr int BareValueKind = 11;

// The notation of values of the unit kind in a units system (0 imperial, 1 metric): "mil",
// "micron", "oz" for copper weights; empty without units.
QString classificationUnitsNotation(int unitKind, int unitsSystem);

class PMCTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // A cell without a condition.
    static const QString NotApplicableText;
    // The MIME type of a moved classification.
    static const QString MoveMimeType;
    // Cell backgrounds after a classification test; the text colour of a cell whose stored
    // condition cannot be shown as a condition.
    static const QColor FailedRuleColour;
    static const QColor PassedRuleColour;
    static const QColor UnreadableConditionColour;

    explicit PMCTableModel(QObject* parent = nullptr);

    // A null or empty name is ignored; otherwise the set is shown afresh.
    void setSupplier(const QString& name);
    QString supplierName() const { return mSetName; }
    void setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units) { mUnitsObject = units; }
    // The units source's units, 5 without one.
    int getUnits() const;

    // The rows' internal factor names, or their display names.
    QStringList factorNames(bool display) const;
    // The cell text of a condition; kind is normalised on the way (an open interval becomes "<"
    // or ">", equal bounds "=", "MININT" to "MAXINT" "N/A"). A condition that cannot be shown as
    // one (an interval without two values, or upside down) gives its raw text and, in problem,
    // the reason; nothing is raised.
    QString formatCondition(const QStringList& values, const QStringList& legalValues, int unitKind, int& kind,
                            QString& unitsText, QString* problem = nullptr) const;
    // The kind formatCondition leaves for the values.
    int normalisedConditionType(const QStringList& values, const QStringList& legalValues, int kind) const;
    // The cell's text (raises for an index outside the table); problem as for formatCondition.
    QString cellText(const QModelIndex& index, QString* problem = nullptr) const;
    int firstTypeColumn() const;

    // Moves the type to the place of the type at the target index; false for another index.
    bool moveType(const QString& typeName, int targetIndex);
    // Writes the set and clears its technology's change marks; false (reported) when the write
    // failed.
    bool save();
    bool isModified() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // These raise InternalException; the public operations catch.
    QStringList rowFactors() const;
    QString rowFactor(int row) const;
    QString typeAt(int column) const;
    QVariant cellData(const QModelIndex& index, int role) const;
    bool writeCell(const QModelIndex& index, const QVariant& value);
    QString intervalText(const QStringList& values, const QStringList& legalValues, int& kind, QString* problem) const;

    QString mSetName;
    UlmarGenerics::UnitsSensitiveEntity_Interface* mUnitsObject = nullptr;
};

} // namespace ZELK
