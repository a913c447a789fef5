// The factor table's model of "My Classifications" on a copy of the demo sets, in imperial host
// units, with every box it shows answered Ok and kept: what the factor model and the factor cell
// tests start from. Header only: the tests that use it link the editors.
#pragma once

#include <QModelIndex>
#include <QString>

#include <memory>

#include "DemoSets.h"
#include "FixedUnits.h"
#include "ScriptedBoxes.h"
#include "zelk_factormodel.h"
#include "zelk_storage.h"

namespace testsupport {

class DemoFactorModel {
public:
    // Call inside a test function (it verifies).
    void open()
    {
        demo.open();
        boxes.clear();
        units.setUnits(0);
        model = std::make_unique<ZELK::FactorModel>();
        model->setUnitsObject(&units);
        model->setSupplier(ZELK::Storage::MyClassifications);
    }
    void close()
    {
        model.reset();
        demo.close();
    }
    // The factor's cell; invalid when the model does not list the factor.
    QModelIndex cell(const QString& factor, int column) const
    {
        const int row = int(model->rows().indexOf(factor));
        return row < 0 ? QModelIndex() : model->index(row, column);
    }

    DemoSets demo;
    FixedUnits units;
    ScriptedBoxes boxes;
    std::unique_ptr<ZELK::FactorModel> model;
};

} // namespace testsupport
