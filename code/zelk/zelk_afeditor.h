// The "Customize Affecting Factors" dialog: the factors of the current classification set, each
// with a check box. A caller fills it with the factors it offers and those it has, runs it and
// reads the entries back; the dialog itself changes nothing in the database.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

namespace Ui {
class AffectingFactorsDialog;
}

namespace ZELK {

class AffectingFactorsDialog : public QDialog {
    Q_OBJECT
public:
    // One list item as the dialog hands it back.
    struct FactorEntry {
        QString name;
        QString displayName;
        int kind = 0;
        bool checked = false;
    };

    // Not deleted when it closes: a caller makes one and uses it again.
    explicit AffectingFactorsDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~AffectingFactorsDialog() override;
    AffectingFactorsDialog(const AffectingFactorsDialog&) = delete;
    AffectingFactorsDialog& operator=(const AffectingFactorsDialog&) = delete;

    // The title after "Select factors that affect ", one item per factor of the current set in
    // the given order ("PMC" at the top), checked when its name is among the checked names.
    void setFactors(const QString& title, const QStringList& factors, const QStringList& checked);
    // One record per item, top to bottom, checked or not. The records are new and the caller's:
    // the list is emptied first (its old records are not deleted).
    void checkedFactors(QList<FactorEntry*>& entries) const;

    Ui::AffectingFactorsDialog* form() const { return mUi; }

private:
    Ui::AffectingFactorsDialog* mUi;
};

} // namespace ZELK
