// A combo box whose items carry check boxes; its display text is the checked items' texts
// joined by "|".
#pragma once

#include <QComboBox>
#include <QVariant>

class UCheckBoxList : public QComboBox {
    Q_OBJECT
public:
    explicit UCheckBoxList(QWidget* parent = nullptr);

    // False for an index outside the items.
    bool setItemInfo(int index, bool checked, const QVariant& data);
    bool itemInfo(int index, bool& checked, QVariant& data) const;
    void setItemChecked(int index, bool checked);
    bool isItemChecked(int index) const;
    void updateDisplayText();
    QString getDisplayText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString mDisplayText;
};
