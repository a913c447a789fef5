/*
 * Runs the constraints page: a tree of groups and constraints, a filterable table of one
 * constraint's values, a grid for values by two package types, and a picture with a description.
 * Choosing a tree item loads the model and puts the proxy in the table; selecting a row there
 * brings up the grid and the picture. Edits pass from the delegate through the proxy to the rules,
 * after which the tree is restyled and the change reported by signal. Filling, styling and fitting
 * the tree can be postponed behind pending flags, so code that reads tree items calls
 * ensureTreeFilled first.
 */
#include "zelk_constraintswidgets.h"

#include <QComboBox>
#include <QFile>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTransform>
#include <QTreeWidget>
#include <QtMath>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "ConstraintsEditorUI_ui.h"
#include "Properties.h"
#include "TableViewWithFilterboxesHeader.h"
#include "Units.h"
#include "zelk_2dtablewidgets.h"
#include "zelk_acmodel.h"
#include "zelk_constraintdef.h"
#include "zelk_database.h"
#include "zelk_errors.h"
#include "zelk_iconcache.h"
#include "zelk_inputcheck.h"
#include "zelk_manager.h"
#include "zelk_stageseditor.h"
#include "zelk_typedvalues.h"

namespace ZELK {

namespace Units = UlmarGenerics::Units;

namespace {

// Meant for indexes of the values table, where RuleRole carries a plain pointer to the rule. The
// tree's items keep a name under the same role. An index without such a pointer gives null, which
// callers test.
ConstraintRef* ruleOf(const QModelIndex& index)
{
    return static_cast<ConstraintRef*>(index.data(ACTableModel::RuleRole).value<void*>());
}

} // namespace

// The view becomes the delegate's parent. selectedValueIndexes depends on that, as it finds the
// selection through parent().
ConstraintsItemDelegate::ConstraintsItemDelegate(QTableView* view) : QStyledItemDelegate(view), mTableView(view) {}

ConstraintsItemDelegate::~ConstraintsItemDelegate() = default;

// Picks the editor by the constraint's value type and fills it at once from the rule. A null
// result means that the cell cannot be edited: a column other than the first, a rule without data
// or definition, or a value type not handled here.
QWidget* ConstraintsItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                               const QModelIndex& index) const
{
    if (!index.isValid() || index.column() != 0)
        return nullptr;
    ConstraintRef* rule = ruleOf(index);
    if (!rule || !rule->data())
        return nullptr;
    ConstraintRefData* ruleData = rule->data();
    IConstraintDef* definition = ruleData->getConstraintDef();
    if (!definition)
        return nullptr;
    IConstraintDef::Data* def = definition->data();
    const int valueType = def->getValueType();
    if (valueType == ValueType::DoubleUnits || valueType == ValueType::Double) {
        const bool withUnits = valueType == ValueType::DoubleUnits;
        // The units the table shows (mil with imperial host units, else micron), as the model reads
        // the entry.
        const int hostUnits =
            withUnits
                ? (mUnitsObject
                       ? (mUnitsObject->getUnits() == Units::Imperial ? Units::DisplayImperial : Units::DisplayMetric)
                       : ruleData->getUnits())
                : Units::NoUnits;
        // The bounds and the typed number are compared in the units of the entry. They are derived
        // from the rule's own units and the host's, so that the check fits what the cell shows; a
        // plain number has no units.
        const int entryUnits =
            withUnits ? Units::name2Enum(Units::GenUlmarNotification(ruleData->getUnits(), hostUnits)) : Units::NoUnits;
        // The definition keeps its limits in inches. A minimum of 0.005 becomes 5 when the entry
        // is in mil and 127 when it is in micron; limits of a plain number are taken as they are.
        const double min = withUnits ? Units::units2Units(def->getMin(), Units::Inch, entryUnits) : def->getMin();
        const double max = withUnits ? Units::units2Units(def->getMax(), Units::Inch, entryUnits) : def->getMax();
        UlmarGenerics::Properties::DoubleProperty bounds(QString(), QString(), QString(), true, nullptr,
                                                         withUnits ? entryUnits : ruleData->getUnits(), nullptr, min,
                                                         max);
        auto* edit = new QLineEdit(parent);
        edit->setText(Units::GenUlmarRemoveTrailingZeros(ruleData->getValueText(hostUnits, false, 3)));
        // The bounds' validator decides; a text it does not take stays as typed, with the reason
        // (the range among it) on the edit and the status line, and Return does not commit it.
        const int validatorUnits = withUnits ? entryUnits : Units::NoUnits;
        const QString unitsLabel = withUnits ? Units::toNotification(entryUnits) : QString();
        InputCheck::install(edit, InputCheck::fromValidator(
                                      bounds.inputValidator(validatorUnits, 3, edit),
                                      [min, max, unitsLabel](const QString& typed) {
                                          return numberRefusal(typed, min, max, 3, unitsLabel);
                                      },
                                      numberRefusal(QString(), min, max, 3, unitsLabel)));
        connect(edit, &QLineEdit::returnPressed, this, &ConstraintsItemDelegate::runCallback);
        return edit;
    }
    if (valueType == ValueType::OptionsType) {
        auto* box = new QComboBox(parent);
        const QStringList options = def->getOptions();
        box->addItems(options);
        // A stored value that is not among the options is not found, and the box then stays at its
        // first option, which adding the items made current.
        const int current = options.indexOf(ruleData->getValueText(Units::NoUnits, false, 3));
        if (current >= 0)
            box->setCurrentIndex(current);
        return box;
    }
    if (valueType == ValueType::Boolean) {
        auto* box = new QComboBox(parent);
        box->addItems({QStringLiteral("Off"), QStringLiteral("On")});
        // The index relies on the order of the two entries: a value above 0 selects "On". What
        // goes back to the model is the entry's text, not its index.
        box->setCurrentIndex(ruleData->getValue().toDouble() > 0 ? 1 : 0);
        return box;
    }
    return nullptr;
}

// Left empty on purpose of the order above: createEditor has already filled the editor. The view
// also calls this when the cell's data changes while the editor is open, and filling it again
// would replace what the user has typed.
void ConstraintsItemDelegate::setEditorData(QWidget*, const QModelIndex&) const {}

// Writes the text of one editor into the value column of the selected rows, so one entry can set
// many values. Indexes belong to the proxy, which is why the model has to be the proxy and is not
// unwrapped.
void ConstraintsItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (!editor || !index.isValid() || index.column() != 0)
        return;
    ConstraintRef* rule = ruleOf(index);
    if (!rule || !rule->data())
        return;
    guarded(0, [&]() {
        ConstraintRefData* ruleData = rule->data();
        IConstraintDef* definition = ruleData->getConstraintDef();
        ZELK_ASSERT_AS(definition != nullptr, "constraintDef != NULL", StatusInternal);
        auto* proxy = qobject_cast<ConstraintsFilterProxyModel*>(model);
        ZELK_ASSERT_AS(proxy != nullptr, "proxyModel != NULL", StatusInternal);
        QString text;
        switch (definition->data()->getValueType()) {
        case ValueType::DoubleUnits:
        case ValueType::Double: {
            auto* edit = qobject_cast<QLineEdit*>(editor);
            ZELK_ASSERT_AS(edit != nullptr, "le != NULL", StatusInternal);
            // A text the cell cannot take is never stored, nor any part of it.
            if (isRefusedText(edit))
                return 0;
            text = edit->text();
            break;
        }
        case ValueType::OptionsType:
        case ValueType::Boolean: {
            auto* box = qobject_cast<QComboBox*>(editor);
            ZELK_ASSERT_AS(box != nullptr, "cb != NULL", StatusInternal);
            text = box->currentText();
            break;
        }
        default:
            break;
        }
        // The edited cell has to be part of the selection. If it is not, the assertion ends the
        // edit before a value is stored in some other row.
        const QModelIndexList targets = selectedValueIndexes();
        ZELK_ASSERT_AS(targets.contains(index), "selectedIndexes.contains(index)", StatusInternal);
        // Every row whose value the edit changed is marked, so that each shows red and is saved
        // as changed; a row that already held the value is not.
        bool changed = false;
        for (const QModelIndex& target : targets) {
            if (!proxy->setData(target, text, Qt::EditRole))
                continue;
            changed = true;
            ConstraintRef* targetRule = ruleOf(target);
            if (targetRule && targetRule->data())
                targetRule->data()->setModified(targetRule->data()->getName(), true);
        }
        if (!changed)
            return 0;
        // The page is the proxy's parent and is reached through the small ConstraintTreeStyles
        // interface, so the delegate needs no knowledge of the page class. A proxy made without
        // that parent would leave the tree unstyled after an edit.
        if (auto* page = dynamic_cast<ConstraintTreeStyles*>(proxy->QObject::parent()))
            page->updateTreeStyles();
        return 0;
    });
}

// Keeps the first column of the selection, so that a fully selected row counts once. A failure is
// handled inside and gives an empty list, which then fails the assertion in setModelData.
QModelIndexList ConstraintsItemDelegate::selectedValueIndexes() const
{
    QModelIndexList targets;
    guarded(0, [&]() {
        auto* view = qobject_cast<QTableView*>(QObject::parent());
        ZELK_ASSERT_AS(view != nullptr, "parentTableView != NULL", StatusInternal);
        QItemSelectionModel* selection = view->selectionModel();
        ZELK_ASSERT_AS(selection != nullptr, "selectionModel != NULL", StatusInternal);
        for (const QModelIndex& selected : selection->selectedIndexes())
            if (selected.column() == 0)
                targets.append(selected);
        return 0;
    });
    return targets;
}

void ConstraintsItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                   const QModelIndex& index) const
{
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

// Runs when Return is pressed in a number editor and gives the focus back to the table, where the
// arrow keys move on to the next value.
void ConstraintsItemDelegate::runCallback()
{
    if (mTableView)
        mTableView->setFocus();
}

// ---- Pictures

QPoint findImageMarker(const QImage& image)
{
    // Searches column by column from the left and from top to bottom, so the leftmost yellow pixel
    // is the marker. The limits leave some room because the pictures are JPEG files, where pure
    // colours can come back slightly altered: 255, 255, 0 matches while 250, 250, 0 does not. A
    // picture without a marker, or one that did not load, gives -1, -1.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) > 250 && qGreen(pixel) > 250 && qBlue(pixel) < 5)
                return QPoint(x, y);
        }
    return QPoint(-1, -1);
}

// Puts the two parts side by side, facing each other, with their markers at one height and a red
// double arrow between them. A missing marker gives a null image, on which showCellImage falls
// back to the constraint's own picture.
QImage composeCellImage(const QImage& first, const QImage& second)
{
    // The second part is turned before its marker is searched, so the position found is the one in
    // the picture as it is drawn.
    const QImage turned = second.transformed(QTransform().rotate(180));
    const QPoint m1 = findImageMarker(first);
    const QPoint m2 = findImageMarker(turned);
    if (m1.x() < 0 || m2.x() < 0)
        return QImage();
    const int y1 = m1.y();
    const int y2 = m2.y();
    // Both pictures move towards the middle of the two heights. With markers at 80 and 120 the
    // middle is 100, the first moves down by 20 and the second up by 20.
    const int mid = (y1 + y2) / 2;
    int d1 = mid - y1;
    int d2 = mid - y2;
    // A shift of one pixel is dropped, so markers at 99 and 101 leave both pictures in place on
    // the white canvas, with the line at 100.
    if (qAbs(d1) < 2)
        d1 = 0;
    if (qAbs(d2) < 2)
        d2 = 0;
    int lineY = mid;
    QImage canvas(400, 200, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    // A shifted picture leaves a strip of the canvas uncovered. The background colour is laid down
    // before the pictures, so that the strip does not stand out in white.
    if (d1 != 0 || d2 != 0) {
        const QColor background(213, 229, 180);
        p.setPen(background);
        p.drawLine(0, 0, 400, 0);
        p.fillRect(0, 0, 400, 200, background);
        // When one shift was dropped, the other picture has to make up the whole difference. With
        // markers at 99 and 102 the first stays, the line goes to 99 and the second moves by -3
        // instead of -2.
        if (d1 == 0) {
            lineY = y1;
            d2 = y1 - y2;
        } else if (d2 == 0) {
            lineY = y2;
            d1 = y2 - y1;
        }
    }
    // Each half of the canvas is 200 pixels wide, so the second picture starts at 200, and the
    // same 200 is added to its marker for the end of the line.
    p.drawImage(0, d1, first);
    p.drawImage(200, d2, turned);
    p.setPen(Qt::red);
    const int xStart = m1.x();
    const int xEnd = m2.x() + 200;
    p.drawLine(xStart, lineY, xEnd, lineY);
    // Three upright strokes of 3, 5 and 7 pixels, growing away from the tip, form the arrow head
    // at each end of the line.
    for (int k = 1; k <= 3; ++k) {
        p.drawLine(xStart + k, lineY - k, xStart + k, lineY + k);
        p.drawLine(xEnd - k, lineY - k, xEnd - k, lineY + k);
    }
    return canvas;
}

// ---- The page

namespace {

constexpr const char* kPageComponent = "zelk_constraintswidgets";
const QString kResources = QStringLiteral(":/Resources/Resources/");

SingleToneManager* manager() { return SingleToneManager::GetInstance(); }

// The set is asked of the manager each time because a reload can replace it. The assertion spares
// the callers a null test, but they have to run inside guarded or under a caller that does.
ConstraintDefSet* requireDefinitions()
{
    ConstraintDefSet* definitions = manager()->getConstraintDefSet();
    ZELK_ASSERT_AS(definitions != nullptr, "(constraintDefSet != NULL)", StatusInternal);
    return definitions;
}

ConstraintRefSet* requireRules()
{
    ConstraintRefSet* rules = manager()->getConstraintRefSet();
    ZELK_ASSERT_AS(rules != nullptr, "(constraintRefSet != NULL)", StatusInternal);
    return rules;
}

QString itemName(const QTreeWidgetItem* item) { return item->data(0, ACTableModel::RuleRole).toString(); }

// The name is the key compared with the group's internal name. Each id goes to catalogText
// together with the English text that follows it.
struct GroupText {
    const char* name;
    int textId;
    const char* text;
    int descriptionId;
    const char* description;
};

// A new group needs an entry here: fillConstraintsTree takes its caption from this table and
// showDescription its description.
const GroupText kGroupTexts[] = {
    {"Etch", 2072, "Etch", 2058,
     "Bare board manufacturing issues resulting from the chemical processes required to create circuitry. These "
     "include spacing between copper features, slivers, thermal reduction, annular ring measurements and others."},
    {"Solder", 2073, "Solder", 2059,
     "Assembly issues such as relational sizes between pins and their pads, traces found under components, missing "
     "solder paste, and others."},
    {"Mechanical", 2074, "Mechanical", 2060,
     "Bare board and assembly issues related to mechanical processes such as tooling holes that are too "
     "large/small, missing, or out of place, rout to copper measurements, and others."},
    {"Quality", 2075, "Quality", 2061,
     "Assembly and fabrication issues related to solder mask annular rings, exposed traces, silk screen placement, "
     "testpoint allocation, testpoint access, and others."},
    {"ProcessSetup", 2076, "Process Setup", 2062,
     "Assembly and fabrication issues related to equipment process limitation, component distance from wave pallet "
     "walls, fiducial number and spacing requirements, assembly panel flexibility, special surface treatment for "
     "flexible product models, etc."},
    {"ComponentPlacement", 2077, "Component Placement", 2063,
     "Assembly issues related to component proximity to other components, pads, holes, testpoints, board edge, "
     "bend areas on flexible product models, etc."},
};

const GroupText* groupText(const QString& name)
{
    for (const GroupText& group : kGroupTexts)
        if (name == QLatin1String(group.name))
            return &group;
    return nullptr;
}

// The four fonts of the tree's items, made once for the thousands of items a tree may hold (a
// font of its own is an allocation each) from the application's font, as a default QFont is.
const QFont& styledFont(bool bold, bool struckOut)
{
    static QFont fonts[4];
    static QFont base;
    static bool made = false;
    // A default QFont follows the application's font, so comparing it with the remembered base
    // notices a changed font and makes the four variants again. The references handed out earlier
    // then show the new fonts.
    if (const QFont current; !made || base != current) {
        base = current;
        for (int i = 0; i < 4; ++i) {
            fonts[i] = current;
            fonts[i].setBold((i & 1) != 0);
            fonts[i].setStrikeOut((i & 2) != 0);
        }
        made = true;
    }
    // The index is made of two bits, 1 for bold and 2 for struck out, in the same way as the loop
    // above sets them: bold and struck out together is 3.
    return fonts[(bold ? 1 : 0) | (struckOut ? 2 : 0)];
}

void setItemStyle(QTreeWidgetItem* item, const QColor& colour, bool bold, bool struckOut)
{
    const QFont& font = styledFont(bold, struckOut);
    // A brush of a colour is an allocation: the few colours of the tree keep theirs.
    static QHash<QRgb, QBrush> brushes;
    // The second test is needed because the key is the 8-bit value of the colour, while QColor
    // compares more than that. Two colours with one key replace each other in the table instead of
    // being mixed up.
    auto known = brushes.constFind(colour.rgba());
    if (known == brushes.cend() || known->color() != colour)
        known = brushes.insert(colour.rgba(), QBrush(colour));
    const QBrush& brush = *known;
    // Restyling a tree in a view changes few items, and an item given the style it has would
    // still tell the view.
    const QVariant shownBrush = item->data(0, Qt::ForegroundRole);
    const QVariant shownFont = item->data(0, Qt::FontRole);
    if (shownBrush.isValid() && shownFont.isValid() && shownBrush.value<QBrush>() == brush &&
        shownFont.value<QFont>() == font)
        return;
    item->setForeground(0, brush);
    item->setFont(0, font);
}

} // namespace

// The slots named after an object and its signal follow Qt's automatic connection by name, so they
// depend on the object names in the form: renaming a widget there disconnects its slot without an
// error at compile time.
ACEditor::ACEditor(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), mUi(new Ui::ConstraintsEditorUI)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ConstraintsEditorUI"));
    mUi->setupUi(this);
    setWindowIcon(cachedIcon(kResources + "via_to_th.jpg"));
    initialise();
    // Long names widen the tree's column, and the tree scrolls sideways, rather than cutting them.
    QTreeWidget* tree = mUi->constraintsTreeWidget;
    connect(tree, &QTreeWidget::itemExpanded, this, &ACEditor::fitTreeColumnLater);
    connect(tree, &QTreeWidget::itemCollapsed, this, &ACEditor::fitTreeColumnLater);
    fitTreeColumnLater();
}

// The model and the filter have no parent and must be deleted here. The proxy does have the page
// as parent, and deleting it early removes it from the page's children, so it is not deleted
// twice. mUi holds pointers to widgets that the page itself owns.
ACEditor::~ACEditor()
{
    delete mModel;
    delete mProxy;
    delete mFilter;
    delete mUi;
}

// The form's texts as the catalog gives them, and its pictures.
void ACEditor::applyFormTexts()
{
    auto text = [](int id, const char* english) { return catalogText(kPageComponent, id, english); };
    const QIcon clearFilter = cachedIcon(kResources + "Clear Filter.png");
    const QIcon customization = cachedIcon(kResources + "Customization.png");
    mUi->label->setText(text(345, "Filter:"));
    mUi->filterLineEdit->setToolTip(text(347, "Clear filter"));
    mUi->clearFilterToolButton->setToolTip(text(351, "Clear filter"));
    mUi->clearFilterToolButton->setIcon(clearFilter);
    mUi->constraintsTreeWidget->headerItem()->setText(0, text(355, "Constraint Group -> Constraints"));
    mUi->currentConstraintLabel->setText(text(356, "TextLabel"));
    mUi->imageViewer->setText(text(357, "Text Label"));
    mUi->headerOfTableView->setText(text(358, "Constraints"));
    mUi->clearFilterConstraintsTableToolButton->setToolTip(text(360, "Clear filter in constraints table"));
    mUi->clearFilterConstraintsTableToolButton->setIcon(clearFilter);
    mUi->editStagesPushButton->setText(text(363, "Stages"));
    mUi->editStagesPushButton->setIcon(customization);
    mUi->editAffectingFactorsPushButton->setText(text(367, "Factors"));
    // The tips of these buttons are starting values: updateButtons replaces them with the tip for
    // the selected item.
    mUi->editAffectingFactorsPushButton->setToolTip(text(365, "Customize affecting factors for current constraint"));
    mUi->editAffectingFactorsPushButton->setIcon(customization);
    mUi->classificationAttributePushButton->setText(text(371, "Tolerances"));
    mUi->classificationAttributePushButton->setToolTip(text(369, "Customize tolerances for current constraint"));
    mUi->classificationAttributePushButton->setIcon(customization);
    mUi->runConstraintsPushButton->setText(text(375, "Test"));
    mUi->runConstraintsPushButton->setToolTip(text(373, "Test current constraint "));
    mUi->runConstraintsPushButton->setIcon(cachedIcon(kResources + "test_constraint.png"));
    mUi->actionCopyValues->setText(text(334, "Copy Values"));
    mUi->actionCopyValues->setIcon(cachedIcon(kResources + "copy.png"));
    mUi->actionPasteValues->setText(text(335, "Paste Values"));
    mUi->actionPasteValues->setIcon(cachedIcon(kResources + "paste.png"));
    mUi->actionEditStages->setText(text(336, "Edit Stages"));
    mUi->actionOpenACM->setText(text(337, "Open ACM"));
    mUi->actionExpandConstraints->setText(text(339, "Expand constraints"));
    mUi->actionExpandConstraints->setIcon(cachedIcon(kResources + "Expand.png"));
    mUi->actionCollapseConstraints->setText(text(340, "Collapse constraints"));
    mUi->actionCollapseConstraints->setIcon(cachedIcon(kResources + "Collapse_all.png"));
    mUi->actionAssign_Attributes->setText(text(341, "Assign Attributes"));
    mUi->actionAssign_Attributes->setToolTip(text(343, "Assign Attributes"));
}

// The order matters in places: setSupplier makes the model, so its dataChanged can be connected
// after that call, and the delegate has to be in the view before units are passed on to it.
void ACEditor::initialise()
{
    applyFormTexts();
    auto* delegate = new ConstraintsItemDelegate(mUi->valuesTableView);
    // The page serves as units object until the host gives its own through setUnitsObject.
    delegate->setUnitsObject(this);
    mUi->valuesTableView->setItemDelegate(delegate);
    // Pasting becomes possible after the first copy, made either in this table or in the grid.
    mUi->actionPasteValues->setEnabled(false);
    mUi->valuesTableView->addAction(mUi->actionCopyValues);
    mUi->valuesTableView->addAction(mUi->actionPasteValues);
    mUi->valuesTableView->setToolTip(catalogText(kPageComponent, 96, "Press arrow up/down to enter next value"));
    mUi->constraintsTreeWidget->setContextMenuPolicy(Qt::ActionsContextMenu);
    mUi->constraintsTreeWidget->addActions({mUi->actionEditStages, mUi->actionOpenACM, mUi->actionAssign_Attributes,
                                            mUi->actionExpandConstraints, mUi->actionCollapseConstraints});
    mUi->TwoDTableWidget->connectParentEditor(this);
    mUi->TwoDTableWidget->setItemDelegateData(this);
    mUi->TwoDTableWidget->hide();
    setSupplier(Storage::MyClassifications);
    TableViewWithFilterboxesHeader* view = mUi->valuesTableView;
    connect(view, &TableViewWithFilterboxesHeader::filterableItemListRequest, this,
            &ACEditor::onValuesTableView_filterableItemListRequest);
    connect(view, &TableViewWithFilterboxesHeader::sortColumnRequest, this,
            &ACEditor::onValuesTableView_sortColumnRequest);
    connect(view, &TableViewWithFilterboxesHeader::filterChangedNotification, this,
            &ACEditor::onValuesTableView_filterChangedNotification);
    connect(view, &TableViewWithFilterboxesHeader::filterClearedNotification, this,
            &ACEditor::onValuesTableView_filterClearedNotification);
    connect(view, &TableViewWithFilterboxesHeader::currentSelectedCellChanged, this,
            &ACEditor::onValuesTableView_currentSelectedCellChanged);
    connect(view, &TableViewWithFilterboxesHeader::currentSelectionChangedPublic, this,
            &ACEditor::onValuesTableView_currentSelectionChanged);
    // The model is null here when there was no set to show. setSupplier keeps an existing model
    // for later sets, so the connection lasts over a change of set.
    if (mModel)
        connect(mModel, &QAbstractItemModel::dataChanged, this, &ACEditor::onACModel_dataChanged);
    connect(this, &ACEditor::updateClipboard, mUi->TwoDTableWidget,
            &TwoDimensionalTableWidget::onParentEditor_updateClipboardRequest);
    connect(this, &ACEditor::twoDFactorChanged, mUi->TwoDTableWidget,
            &TwoDimensionalTableWidget::onParentEditor_entitiesChanged);
    connect(mUi->TwoDTableWidget, &TwoDimensionalTableWidget::twoDDataModelChanged, this,
            &ACEditor::on_twoDDataModelChanged);
    fillImageKeyMap();
}

void ACEditor::setUnitsObject(UlmarGenerics::UnitsSensitiveEntity_Interface* units)
{
    mUnitsObject = units;
    if (auto* delegate = qobject_cast<ConstraintsItemDelegate*>(mUi->valuesTableView->itemDelegate()))
        delegate->setUnitsObject(units);
}

// The panel is known as a plain QWidget, so its signals are connected by their text. A misspelt or
// renamed signal shows as a warning at run time, not as a compile error. Calling this twice for
// one panel would run the slots twice.
void ACEditor::setParentEditor(QWidget* panel)
{
    connect(panel, SIGNAL(setSupplierRequest(QString)), this, SLOT(setSupplierRequestSlot(QString)));
    connect(panel, SIGNAL(saveSupplierRequest(QString)), this, SLOT(saveSupplierRequestSlot(QString)));
    connect(panel, SIGNAL(reloadSupplierRequest(QString)), this, SLOT(reloadSupplierRequestSlot(QString)));
    mParentEditor = panel;
}

// Stored values stay as they are; what changes is their text. The dataChanged signal is sent from
// the view's model, which is the proxy, so the table redraws while onACModel_dataChanged,
// connected to the source model, stays quiet and the set is not reported as changed.
void ACEditor::setUnits(int units)
{
    mUnits = units;
    QAbstractItemModel* model = mUi->valuesTableView->model();
    if (model && model->rowCount() > 0 && model->columnCount() > 0)
        emit model->dataChanged(model->index(0, 0), model->index(model->rowCount() - 1, model->columnCount() - 1));
    mUi->valuesTableView->viewport()->update();
    mUi->TwoDTableWidget->setUnits(units);
}

void ACEditor::refreshValues()
{
    if (mModel && mModel->getConstraint())
        mModel->setConstraints(mModel->getConstraint());
}

// Shows the values as shifted by the given percentages without storing them. The earlier values
// are put back first, so that one preview does not build on the one before it.
bool ACEditor::previewTolerance(const QStringList& percentages)
{
    if (!mModel)
        return true;
    // A preview shows values, it changes none: the set is not reported changed by it.
    const bool wasPreviewing = std::exchange(mPreviewing, true);
    mModel->restorePreviousValues();
    // 0 % shows the stored values: they are put back exactly as they are stored, not computed
    // and written again as numbers with six decimals.
    const bool shifts =
        std::any_of(percentages.cbegin(), percentages.cend(), [](const QString& p) { return p.toDouble() != 0; });
    bool shown = false;
    // A text that is no number reads as 0 and thus counts as no shift. In that case the values are
    // already back in the model, but the table has not been told, so dataChanged is sent by hand
    // for the whole range.
    if (shifts) {
        shown = mModel->applyPercentChanges(percentages);
    } else if (mModel->rowCount() > 0) {
        emit mModel->dataChanged(mModel->index(0, 0), mModel->index(mModel->rowCount() - 1, mModel->columnCount() - 1));
        shown = true;
    }
    // The restyling has its own guarded, so that a failure in it cannot skip the line that resets
    // mPreviewing.
    if (shown)
        guarded(0, [&]() {
            updateTreeStyles();
            return 0;
        });
    // The earlier state is put back, not simply false, so a preview started within another one
    // does not end the outer one.
    mPreviewing = wasPreviewing;
    return true;
}

// Makes a set current and prepares the page for it. A name that is not known falls back to the
// first set, and without sets the page stays as it is. The table is left without a model until a
// tree item is chosen, which attaches the proxy again.
void ACEditor::setSupplier(const QString& name)
{
    // The table shown may belong to a set that was unloaded (a reload reads it anew).
    mUi->TwoDTableWidget->clearConstraintRef();
    guarded(0, [&]() {
        const QStringList names = manager()->getSupplierNames();
        if (names.isEmpty())
            return 0;
        const QString chosen = names.contains(name) ? name : names.first();
        manager()->setCurrentSupplier(chosen);
        if (!mProxy)
            mProxy = new ConstraintsFilterProxyModel(this);
        QTableView* view = mUi->valuesTableView;
        view->setUpdatesEnabled(false);
        view->setModel(nullptr);
        if (!mModel) {
            mModel = new ACTableModel;
            mModel->setUnitsObject(this);
        }
        view->setUpdatesEnabled(true);
        view->update();
        // A tree of thousands of constraints costs as much as opening the window, which shows
        // another tab: a hidden page fills it when it is shown or first asked about it.
        QTreeWidget* tree = mUi->constraintsTreeWidget;
        if (!tree->isVisible()) {
            // Clearing the tree would otherwise announce a null current item, and the slot for
            // that signal asserts that there is one.
            const bool blocked = tree->blockSignals(true);
            tree->clear();
            tree->blockSignals(blocked);
            mTreeFillPending = true;
            return 0;
        }
        fillAndSelectFirst();
        return 0;
    });
}

// Setting the current item starts the display of picture, description and values through the
// tree's signal. It therefore has to come after fillConstraintsTree has unblocked the signals.
void ACEditor::fillAndSelectFirst()
{
    fillConstraintsTree();
    QTreeWidgetItem* root = mUi->constraintsTreeWidget->invisibleRootItem();
    ZELK_ASSERT_AS(isPresent(root), "(L_PTR(rootItem))", StatusInternal);
    if (root->childCount() > 0)
        mUi->constraintsTreeWidget->setCurrentItem(root->child(0));
}

// To be called before tree items are searched, filtered or selected, because a hidden page may
// still have an empty tree. When nothing is pending it costs one test.
void ACEditor::ensureTreeFilled()
{
    if (mTreeFillPending)
        fillAndSelectFirst();
}

// Rebuilds the tree from the definition set with two levels below each group: the constraints and
// their children. Signals stay blocked meanwhile, so no display is started for a half-built tree;
// choosing an item afterwards is left to the caller.
void ACEditor::fillConstraintsTree()
{
    ConstraintDefSet* definitions = requireDefinitions();
    QTreeWidget* tree = mUi->constraintsTreeWidget;
    mTreeFillPending = false;
    const bool blocked = tree->blockSignals(true);
    tree->clear();
    const LanguageTextBatch displayNames;
    ConstraintDefSetData& data = definitions->data();
    // A lambda cannot name itself, so it is passed to itself as the last argument. It goes one
    // level deeper when the parent is a group, which makes the depth group, constraint, child and
    // stops there.
    auto addMembers = [&](QTreeWidgetItem* parent, const QString& name, auto& self) -> void {
        for (const QString& member : data.getGroupMembers(name)) {
            IConstraintDef* definition = definitions->get(member);
            // A definition that is not available gets no item, and its children are left out with
            // it.
            if (!definition || !definition->data()->isAvailable())
                continue;
            auto* item =
                new QTreeWidgetItem(parent, QStringList{definition->data()->getDisplayName()}, ConstraintItemType);
            // The internal name is kept beside the shown text, because searching, styling and the
            // dialogs identify the constraint by it while the text depends on the language.
            item->setData(0, ACTableModel::RuleRole, member);
            if (parent->type() == GroupItemType)
                self(item, member, self);
        }
    };
    // The items are made and styled before they are in the tree, which then takes them at once:
    // an item in a tree tells its view of every item added under it and of every change.
    QList<QTreeWidgetItem*> groups;
    // The rules are counted once for the whole tree and looked up by name for each item. For a
    // hidden tree the count is saved as well, and mStylesPending makes showEvent do the styling.
    const bool styleNow = tree->isVisible();
    const QHash<QString, int> ruleCounts = styleNow ? requireRules()->data()->getRuleCounts() : QHash<QString, int>();
    for (const QString& group : data.getGroupNames()) {
        auto* groupItem = new QTreeWidgetItem(GroupItemType);
        groupItem->setData(0, ACTableModel::RuleRole, group);
        if (const GroupText* text = groupText(group))
            groupItem->setText(0, catalogText(kPageComponent, text->textId, text->text));
        groups << groupItem;
        addMembers(groupItem, group, addMembers);
        if (styleNow)
            styleGroup(groupItem, ruleCounts);
    }
    tree->addTopLevelItems(groups);
    mStylesPending = !styleNow;
    fitTreeColumnLater();
    tree->blockSignals(blocked);
}

void ACEditor::fitTreeColumnLater()
{
    // Once for all the changes of one event (a filter expands every group, a fill makes every
    // item), when the event loop runs next.
    if (mTreeFitPending)
        return;
    mTreeFitPending = true;
    // The page is the context of the queued call, so Qt drops it if the page is destroyed before
    // the event loop gets to it.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            guarded(0, [&]() {
                fitTreeColumn();
                return 0;
            });
        },
        Qt::QueuedConnection);
}

void ACEditor::fitTreeColumn()
{
    // Reset before the measuring, so that a failure below or a new change can ask for another fit.
    mTreeFitPending = false;
    // The widest name shown, measured by its font: the header's own fit to its contents lays
    // out the text of every row through the style at every change, which made a keystroke in
    // the filter of a tree of thousands of constraints take a good part of a second.
    QTreeWidget* tree = mUi->constraintsTreeWidget;
    // The room that the style leaves around a text: the focus frame margin and one pixel, on both
    // sides. A margin of 2 gives 6 pixels.
    const int margin = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
    // The few fonts of the items (plain, bold, struck out), each with the widths of the names
    // measured in it so far: a name is laid out once, not at every change of what is shown.
    auto widthOf = [&](const QFont& font, const QString& text) {
        auto known = std::find_if(mTextWidths.begin(), mTextWidths.end(),
                                  [&](const TextWidths& widths) { return widths.font == font; });
        if (known == mTextWidths.end())
            known = mTextWidths.insert(mTextWidths.end(), TextWidths{font, QFontMetricsF(font, tree), {}});
        auto width = known->widths.constFind(text);
        if (width == known->widths.cend())
            // Rounded up: the view cuts a name short with an ellipsis when it lacks a fraction
            // of a pixel.
            width = known->widths.insert(text, qCeil(known->metrics.horizontalAdvance(text)));
        return *width;
    };
    // The heading sets the lower limit, so the column does not become narrower than its title even
    // when no item is shown.
    int widest = tree->header()->sectionSizeHint(0);
    // Adds up what is really visible: hidden items and the children of collapsed ones do not
    // count. With an indentation of 20 and a decorated root, a group starts at 20, its constraints
    // at 40 and their children at 60.
    auto measure = [&](QTreeWidgetItem* item, int left, auto& self) -> void {
        if (item->isHidden())
            return;
        // An item's font sets only what it changes (bold, struck out); the view's font, as the
        // desktop gives it, fills in the rest as the item is drawn.
        widest = qMax(widest, left + widthOf(item->font(0).resolve(tree->font()), item->text(0)) + margin);
        if (item->isExpanded())
            for (int i = 0; i < item->childCount(); ++i)
                self(item->child(i), left + tree->indentation(), self);
    };
    const int first = tree->rootIsDecorated() ? tree->indentation() : 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        measure(tree->topLevelItem(i), first, measure);
    // An unchanged width is not set again, which spares the view a new layout.
    if (tree->columnWidth(0) != widest)
        tree->setColumnWidth(0, widest);
}

// For changes that may arrive while another tab is in front: the styling is then noted and done by
// showEvent.
void ACEditor::styleWhenShown()
{
    if (mUi->constraintsTreeWidget->isVisible())
        updateTreeStyles();
    else
        mStylesPending = true;
}

// The tree is filled first, because filling can do the styling itself. The second test covers a
// tree that was filled or changed while the page was hidden.
void ACEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    guarded(0, [&]() {
        ensureTreeFilled();
        if (mStylesPending)
            updateTreeStyles();
        return 0;
    });
}

void ACEditor::updateTreeStyles()
{
    // A tree still to be filled is styled as it is filled.
    if (mTreeFillPending)
        return;
    mStylesPending = false;
    QTreeWidget* tree = mUi->constraintsTreeWidget;
    // One count for the whole tree instead of a query for each item. An empty tree needs no rule
    // set, so a missing one does not raise here.
    QHash<QString, int> ruleCounts;
    if (tree->topLevelItemCount() > 0)
        ruleCounts = requireRules()->data()->getRuleCounts();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = tree->topLevelItem(i);
        ZELK_ASSERT_AS(group != nullptr, "(cGrpItem != NULL)", StatusInternal);
        styleGroup(group, ruleCounts);
    }
    // A bold name is wider.
    fitTreeColumnLater();
}

// Gives the items their meaning by look: grey has no rules, red and bold has unsaved changes, bold
// in the text colour marks a child whose values differ from its parent's, and struck out is a
// constraint that is not available. The counts are passed in, so they must be taken after the last
// change to the rules.
void ACEditor::styleGroup(QTreeWidgetItem* group, const QHash<QString, int>& ruleCounts)
{
    ConstraintRefSetData* rules = requireRules()->data();
    ConstraintDefSet* definitions = requireDefinitions();
    const QColor text = mUi->constraintsTreeWidget->palette().color(QPalette::Text);
    auto inUse = [&](const QString& name) {
        IConstraintDef* definition = definitions->get(name);
        return definition && definition->data()->isAvailable();
    };
    bool anyRules = false;
    for (int i = 0; i < group->childCount(); ++i) {
        QTreeWidgetItem* constraint = group->child(i);
        const QString name = itemName(constraint);
        const bool struck = !inUse(name);
        // The children of a constraint without rules turn grey with it, whatever their own counts
        // are.
        if (ruleCounts.value(name) == 0) {
            setItemStyle(constraint, Qt::gray, false, struck);
            for (int c = 0; c < constraint->childCount(); ++c)
                setItemStyle(constraint->child(c), Qt::gray, false, !inUse(itemName(constraint->child(c))));
            continue;
        }
        anyRules = true;
        bool modified = rules->isModified(name);
        // A changed child also makes its parent red, so the change can be seen while the branch is
        // collapsed.
        for (const QString& member : definitions->getGroupMembers(name))
            modified = modified || rules->isModified(member);
        setItemStyle(constraint, modified ? QColor(Qt::red) : text, modified, struck);
        IConstraintDef* parentDef = definitions->get(name);
        for (int c = 0; c < constraint->childCount(); ++c) {
            QTreeWidgetItem* child = constraint->child(c);
            const QString childName = itemName(child);
            const bool childModified = rules->isModified(childName);
            const bool differs = parentDef && rules->childDiffersFromParent(parentDef, childName);
            setItemStyle(child, childModified ? QColor(Qt::red) : text, childModified || differs, !inUse(childName));
        }
    }
    // The group is grey when none of its constraints has rules. It is not marked for changes in
    // them.
    setItemStyle(group, anyRules ? text : QColor(Qt::gray), false, false);
}

void ACEditor::showDescription(const QString& name)
{
    ConstraintDefSet* definitions = requireDefinitions();
    if (definitions->isGroup(name)) {
        if (const GroupText* text = groupText(name))
            mUi->constraintImageDescription->setText(
                catalogText(kPageComponent, text->descriptionId, text->description));
        return;
    }
    IConstraintDef* definition = definitions->get(name);
    ZELK_ASSERT_AS(definition != nullptr, "(constraintDef != NULL)", StatusInternal);
    mUi->constraintImageDescription->clear();
    mUi->constraintImageDescription->setText(definition->data()->getDescription());
}

// Tries name and suffix first, for example the constraint's name followed by "_invalid". If that
// picture does not exist it calls itself once with an empty suffix, and if that one is missing too
// it shows a text.
void ACEditor::showConstraintImage(const QString& name, const QString& suffix)
{
    // showCellImage widens these two for its double picture, so the limits are set back for a
    // single one.
    mUi->widgetImage->setMaximumWidth(250);
    mUi->imageViewer->setMinimumWidth(200);
    mUi->imageViewer->clear();
    const QString path = kResources + name + suffix + ".jpg";
    if (QFile::exists(path))
        mUi->imageViewer->setPixmap(QPixmap(path));
    else if (!suffix.isEmpty())
        showConstraintImage(name, QString());
    else
        mUi->imageViewer->setText(catalogText(kPageComponent, 1542, "No image found!"));
}

// Builds the path in two steps. The constraint, the part and the side give a key such as
// "ulmar_assembly_component_c2c_1_l_env", whose entry is "body_leaded_envelope"; the package type
// in lower case goes in front of that. An unknown key or a missing file gives an empty path. The
// outline is an index into the three kinds and must be 0, 1 or 2.
QString ACEditor::cellPicturePath(const QString& constraint, int part, const QString& type, bool leaded,
                                  int outline) const
{
    static const char* const kinds[] = {"body", "env", "t-env"};
    const QString key = QStringLiteral("%1_%2_%3_%4").arg(constraint).arg(part).arg(leaded ? "l" : "u", kinds[outline]);
    if (!mImageKeys.contains(key))
        return QString();
    const QString path = kResources + "ctypes/" + type.toLower() + "_" + mImageKeys.value(key) + ".jpg";
    return QFile::exists(path) ? path : QString();
}

// Shows the two package types of a grid cell facing each other. The side "Leaded-Unleaded" takes
// the leaded picture for the first part and the unleaded one for the second. Without a side the
// split still gives one empty part, so both count as unleaded.
void ACEditor::showCellImage(const QString& constraint, const QString& type1, const QString& type2, const QString& side)
{
    const QStringList sides = side.split('-');
    const bool leaded1 = sides.at(0).compare(QLatin1String("leaded"), Qt::CaseInsensitive) == 0;
    const bool leaded2 = sides.size() > 1 && sides.at(1).compare(QLatin1String("leaded"), Qt::CaseInsensitive) == 0;
    ZELK_ASSERT_AS(manager()->getCategoryDefSet() != nullptr, "(catDefSet != NULL)", StatusInternal);
    const QString outlineText = manager()
                                    ->getErfVariableValues(QStringLiteral("ulmar_common"), QString())
                                    .value(QStringLiteral("v_comp_outline"));
    // A value other than the two compared below, or a missing variable, means the body outline.
    // The numbers have to match the order of the kinds in cellPicturePath.
    int outline = 0;
    if (outlineText.compare(QLatin1String("envelope"), Qt::CaseInsensitive) == 0)
        outline = 1;
    else if (outlineText.compare(QLatin1String("t-envelope"), Qt::CaseInsensitive) == 0)
        outline = 2;
    const QString path1 = cellPicturePath(constraint, 1, type1, leaded1, outline);
    const QString path2 = cellPicturePath(constraint, 2, type2, leaded2, outline);
    if (path1.isEmpty() || path2.isEmpty()) {
        showConstraintImage(constraint, QStringLiteral("_invalid"));
        return;
    }
    const QImage canvas = composeCellImage(QImage(path1), QImage(path2));
    if (canvas.isNull()) {
        showConstraintImage(constraint, QString());
        return;
    }
    // The composed picture is 400 pixels wide. The maximum is raised before the minimum, so that
    // the viewer's new width fits into its container.
    mUi->widgetImage->setMaximumWidth(400);
    mUi->imageViewer->setMinimumWidth(400);
    mUi->imageViewer->clear();
    mUi->imageViewer->setPixmap(QPixmap::fromImage(canvas));
}

// Decides from the bottom up: an item is shown when one of its children is shown or its own text
// matches. With keepShown an item that is visible already stays so, which lets several passes add
// up their results.
bool ACEditor::filterItem(QTreeWidgetItem* item, bool keepShown)
{
    bool visible = false;
    // The call stands before the old value on purpose: the other way round, the first visible
    // child would end the evaluation and the children after it would keep their old state.
    for (int i = 0; i < item->childCount(); ++i)
        visible = filterItem(item->child(i), keepShown) || visible;
    if (!visible)
        visible = (keepShown && !item->isHidden()) || mFilter->matches(item->text(0));
    item->setHidden(!visible);
    return visible;
}

// Filters by the shown names first. If that leaves nothing, the text is taken as an internal name,
// looked up in the analysis categories, and the constraints found are shown by their display
// names.
void ACEditor::applyTreeFilter(const QString& text, const QString& separator)
{
    ensureTreeFilled();
    if (!mFilter)
        mFilter = new ConstraintsFilter;
    QTreeWidget* tree = mUi->constraintsTreeWidget;
    QTreeWidgetItem* root = tree->invisibleRootItem();
    ZELK_ASSERT_AS(isPresent(root), "(L_PTR(rootItem))", StatusInternal);
    root->setExpanded(true);
    mFilter->setFilter(text, separator);
    fitTreeColumnLater();
    bool anyShown = false;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        anyShown = filterItem(tree->topLevelItem(i), false) || anyShown;
    // A text with a blank is not looked up as an internal name, so the tree stays empty for it.
    if (anyShown || text.contains(' '))
        return;
    // An internal constraint name: the constraints the analysis categories refer to by it.
    CategoryDefSet* categories = manager()->getCategoryDefSet();
    ZELK_ASSERT_AS(isPresent(categories), "(L_PTR ( categoryDefSet ))", StatusInternal);
    ConstraintDefSet* definitions = manager()->getConstraintDefSet();
    ZELK_ASSERT_AS(isPresent(definitions), "(L_PTR ( constraintDefSet ))", StatusInternal);
    QList<CategoryDef*> found;
    categories->getData().getCategoriesOfConstraint(text, found);
    QStringList displayNames;
    for (CategoryDef* category : found) {
        const QString refName = category->getData().getConstraintRefName();
        if (refName.isEmpty())
            continue;
        IConstraintDef* definition = definitions->get(refName);
        if (!definition)
            continue;
        const QString displayName = definition->data()->getDisplayName();
        if (!displayName.isEmpty() && !displayNames.contains(displayName))
            displayNames.append(displayName);
    }
    if (displayNames.isEmpty())
        return;
    ZELK_ASSERT_AS(isPresent(mFilter), "(L_PTR ( mConstraintsFilter ))", StatusInternal);
    ZELK_ASSERT_AS(isPresent(root), "(L_PTR ( rootItem ))", StatusInternal);
    root->setExpanded(true);
    // One pass for each name. The first filtering has hidden the whole tree, so these passes start
    // from nothing and each one adds its matches to those before.
    for (const QString& displayName : displayNames) {
        mFilter->setFilter('"' + displayName + '"', separator);
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            filterItem(tree->topLevelItem(i), true);
    }
}

// Filters and then opens the whole tree, so that matches deep in a branch can be seen.
void ACEditor::setConstraintFilter(const QString& text)
{
    ensureTreeFilled();
    mUi->filterLineEdit->setText(text);
    // The filter is applied here as well, because QLineEdit sends no textChanged when the text is
    // the same as before. The separator is a pattern for the upright bar, by which callers join
    // several names, as in "a|b".
    applyTreeFilter(text, QStringLiteral("(\\|)"));
    QTreeWidget* tree = mUi->constraintsTreeWidget;
    tree->invisibleRootItem()->setExpanded(true);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        expandBranch(tree->topLevelItem(i), true);
}

void ACEditor::expandBranch(QTreeWidgetItem* item, bool expand)
{
    ZELK_ASSERT_AS(isPresent(item), "(L_PTR(item))", StatusInternal);
    for (int i = 0; i < item->childCount(); ++i)
        if (item->child(i)->childCount() > 0)
            expandBranch(item->child(i), expand);
    item->setExpanded(expand);
}

// Looks for the first item with this internal name, going down each branch before the next. Making
// it current starts the display of its values through the tree's signal; an unknown name leaves
// the selection as it was.
void ACEditor::selectConstraint(const QString& name)
{
    ensureTreeFilled();
    QTreeWidget* tree = mUi->constraintsTreeWidget;
    QTreeWidgetItem* root = tree->invisibleRootItem();
    ZELK_ASSERT_AS(root != nullptr, "(rootItem != NULL)", StatusInternal);
    root->setExpanded(true);
    // A std::function is used because the search calls itself. It returns at the first hit, so a
    // name that stands in two groups is found in the first of them.
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> find = [&](QTreeWidgetItem* item) -> QTreeWidgetItem* {
        if (itemName(item) == name)
            return item;
        for (int i = 0; i < item->childCount(); ++i)
            if (QTreeWidgetItem* found = find(item->child(i)))
                return found;
        return nullptr;
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* found = find(tree->topLevelItem(i))) {
            if (found->parent())
                found->parent()->setExpanded(true);
            tree->setCurrentItem(found);
            return;
        }
}

// Gives one index per selected row, taken from the value column. Qt does not sort the selection,
// so the first index need not be the topmost row.
QModelIndexList ACEditor::selectedValueRows() const
{
    QModelIndexList rows;
    QItemSelectionModel* selection = mUi->valuesTableView->selectionModel();
    if (!selection)
        return rows;
    for (const QModelIndex& index : selection->selectedIndexes())
        if (index.column() == 0)
            rows.append(index);
    return rows;
}

// The texts go two ways: the page keeps the first one for its own table, while the grid receives
// the complete list through updateClipboard.
void ACEditor::copyValues()
{
    const QModelIndexList rows = selectedValueRows();
    if (rows.isEmpty())
        return;
    QStringList texts;
    if (mUi->valuesTableView->model() == mProxy)
        for (const QModelIndex& index : rows)
            texts.append(index.data(ACTableModel::EditTextRole).toString());
    mClipboard = texts.isEmpty() ? QStringList() : QStringList{texts.first()};
    mUi->actionPasteValues->setEnabled(true);
    emit updateClipboard(texts);
}

// Puts the copied value into the selected rows. Both places that fill mClipboard leave at most one
// text in it, so the inner loop runs once and a row below the selection is not touched.
void ACEditor::pasteValues()
{
    const QModelIndexList rows = selectedValueRows();
    if (rows.isEmpty())
        return;
    ZELK_ASSERT_AS(mProxy != nullptr && mUi->valuesTableView->model() == mProxy, "(proxyModel != NULL)",
                   StatusInternal);
    if (mClipboard.isEmpty())
        return;
    bool changed = false;
    for (const QModelIndex& row : rows)
        for (int j = 0; j < mClipboard.size(); ++j) {
            const QModelIndex target = mProxy->index(row.row() + j, 0);
            ZELK_ASSERT_AS(target.isValid(), "(index.isValid())", StatusInternal);
            // setData stands first so that it runs for each row; with changed in front, the
            // writing would stop after the first success.
            changed = mProxy->setData(target, mClipboard.at(j), Qt::EditRole) || changed;
        }
    if (!changed)
        return;
    auto* rule = static_cast<ConstraintRef*>(rows.first().data(ACTableModel::RuleRole).value<void*>());
    if (!rule || !rule->data())
        return;
    rule->data()->setModified(rule->data()->getName(), true);
    updateTreeStyles();
}

void ACEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy))
        guarded(0, [&]() {
            copyValues();
            return 0;
        });
    else if (event->matches(QKeySequence::Paste))
        guarded(0, [&]() {
            pasteValues();
            return 0;
        });
    else
        QWidget::keyPressEvent(event);
}

void ACEditor::fillImageKeyMap()
{
    // The same 96 entries for every page: made once, each page's map shares them.
    static const QMultiMap<QString, QString> keys = [] {
        QMultiMap<QString, QString> made;
        fillImageKeys(made);
        return made;
    }();
    mImageKeys = keys;
}

// Each call of the helper makes six entries, two sides by three outlines. Four calls for the first
// two names, two for the height constraint and ten for the last five make the 96.
void ACEditor::fillImageKeys(QMultiMap<QString, QString>& imageKeys)
{
    const QStringList kinds = {"body", "env", "t-env"};
    // Three ways to choose the picture: allNonLeaded wins and uses one picture throughout; without
    // byOutline just the leaded body has its own; with byOutline side and outline both count, so
    // the unleaded t-env entry is "body_non-leaded_t_envelope".
    auto fill = [&](const QString& constraint, int part, bool byOutline, bool allNonLeaded) {
        for (const QString& side : {QStringLiteral("l"), QStringLiteral("u")})
            for (int k = 0; k < kinds.size(); ++k) {
                QString picture;
                if (allNonLeaded)
                    picture = QStringLiteral("body_non-leaded");
                else if (!byOutline)
                    picture = side == "l" && k == 0 ? QStringLiteral("body_leaded") : QStringLiteral("body_non-leaded");
                else
                    picture = QStringLiteral("body_") + (side == "l" ? "leaded" : "non-leaded") +
                              (k == 0   ? ""
                               : k == 1 ? "_envelope"
                                        : "_t_envelope");
                imageKeys.insert(QStringLiteral("%1_%2_%3_%4").arg(constraint).arg(part).arg(side, kinds.at(k)),
                                 picture);
            }
    };
    for (const char* name : {"ulmar_assembly_component_c2c", "ulmar_assembly_component_c2c_eda"})
        for (int part = 1; part <= 2; ++part)
            fill(QString::fromLatin1(name), part, true, false);
    fill(QStringLiteral("ulmar_assembly_component_c2c_by_height"), 1, true, false);
    // The second part of this constraint does not follow the outline, unlike its first part in the
    // line above.
    fill(QStringLiteral("ulmar_assembly_component_c2c_by_height"), 2, false, false);
    for (const char* name :
         {"ulmar_assembly_component_c2toep", "ulmar_assembly_padstack_toep2toep", "ulmar_assembly_padstack_toep2toep_x",
          "ulmar_assembly_padstack_toep2toep_skiing", "ulmar_assembly_padstack_toep2toep_combing"})
        for (int part = 1; part <= 2; ++part)
            fill(QString::fromLatin1(name), part, false, true);
}

// Loads the table for a tree item, or for the current one when null is given, which callers use to
// show it afresh. A group has no values of its own, so it empties the model and hides the grid.
void ACEditor::showConstraintValues(QTreeWidgetItem* item)
{
    if (!item)
        item = mUi->constraintsTreeWidget->currentItem();
    if (!item)
        return;
    guarded(0, [&]() {
        if (item->type() == GroupItemType) {
            if (mModel) {
                mModel->clear();
                mModel->setConstraints(nullptr);
            }
            mUi->TwoDTableWidget->hide();
            return 0;
        }
        const QString name = itemName(item);
        ZELK_ASSERT_AS(!name.isEmpty(), "(!constraint.isEmpty())", StatusInternal);
        ConstraintDefSet* definitions = requireDefinitions();
        if (!mProxy)
            mProxy = new ConstraintsFilterProxyModel(this);
        // What the proxy holds from the constraint shown before is dropped first;
        // saveSupplierRequestSlot therefore saves the filters before it calls this and restores
        // them afterwards.
        mProxy->reset();
        QTableView* view = mUi->valuesTableView;
        // Drawing is off and the view has no model while the model is loaded, so the table does
        // not follow the single steps of the change.
        view->setUpdatesEnabled(false);
        view->setModel(nullptr);
        IConstraintDef* definition = definitions->get(name);
        // Drawing has to be on again before the assertion below leaves the block, otherwise the
        // table would stay frozen after an unknown name.
        if (!definition)
            view->setUpdatesEnabled(true);
        ZELK_ASSERT_AS(definition != nullptr, "(constraintDef != NULL)", StatusInternal);
        mModel->setConstraints(definition);
        mProxy->setModel(mModel);
        view->setModel(mProxy);
        view->setUpdatesEnabled(true);
        view->update();
        view->resizeColumnsToContents();
        for (int c = 0; c < mProxy->columnCount(); ++c)
            view->setColumnWidth(c, view->columnWidth(c) + 24);
        // Selecting the first row leads to the grid and the picture through the view's signals.
        // Without rows there is no such signal, so the grid of the previous constraint is removed
        // here.
        if (mProxy->rowCount() > 0) {
            view->selectRow(0);
        } else {
            mUi->TwoDTableWidget->clearConstraintRef();
            mUi->TwoDTableWidget->hide();
        }
        return 0;
    });
    // A block of its own, so that the header and a waiting filter are handled for groups too and
    // also after a failure above.
    guarded(0, [&]() {
        mUi->valuesTableView->updateHeader();
        applyPendingFilter();
        return 0;
    });
}

// Names left in the definition set for this page are used as a filter once: they are cleared
// afterwards, as the next display would otherwise apply them again over what the user has typed.
void ACEditor::applyPendingFilter()
{
    const QStringList pending = ConstraintDefSet::getFilteredNames();
    if (pending.isEmpty())
        return;
    setConstraintFilter(pending.join('|'));
    ConstraintDefSet::clearFilteredNames();
}

// ---- Slots

void ACEditor::onACModel_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    // previewTolerance changes the model too, and its signals must neither reload the grid nor
    // report the set as changed.
    if (mPreviewing)
        return;
    // One edited row: its rule's table is shown again.
    if (topLeft == bottomRight)
        guarded(0, [&]() {
            if (ConstraintRef* rule = ruleOf(topLeft))
                mUi->TwoDTableWidget->setConstraintRef(rule);
            return 0;
        });
    emit dataChangedRequest(manager()->getCurrentSupplierName(), true);
}

// Shows the picture and the description first and the values after that, in separate guarded
// blocks, so that a missing description does not keep the values from appearing.
void ACEditor::on_constraintsTreeWidget_currentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    guarded(0, [&]() {
        ZELK_ASSERT_AS(current != nullptr, "(L_PTR(twi))", StatusInternal);
        const QVariant data = current->data(0, ACTableModel::RuleRole);
        ZELK_ASSERT_AS(data.typeId() == QMetaType::QString, "(data.type() == QVariant::String)", StatusInternal);
        showConstraintImage(data.toString(), QString());
        showDescription(data.toString());
        mUi->currentConstraintLabel->setText(current->text(0));
        // An open stages window follows the tree; before its first use there is none.
        if (mStagesEditor)
            mStagesEditor->setSelectedConstraint(data.toString());
        return 0;
    });
    showConstraintValues(current);
    // The selection changed before the display made the shown constraint's rules: count again.
    guarded(0, [&]() {
        updateButtonsForSelection();
        return 0;
    });
}

void ACEditor::on_runConstraintsPushButton_clicked()
{
    QStringList names;
    for (QTreeWidgetItem* item : mUi->constraintsTreeWidget->selectedItems())
        names.append(itemName(item));
    emit runConstraintsRequest(names);
}

void ACEditor::on_clearFilterConstraintsTableToolButton_clicked() { mUi->valuesTableView->clearAllFilters(); }

void ACEditor::setSupplierRequestSlot(QString)
{
    // The grid's table may be of a set that was deleted or read anew meanwhile.
    mUi->TwoDTableWidget->clearConstraintRef();
    // A filter left waiting for the previous set is dropped before the display below could apply
    // it.
    guarded(0, [&]() {
        ConstraintDefSet::clearFilteredNames();
        styleWhenShown();
        return 0;
    });
    showConstraintValues(nullptr);
}

// The indexes come from before a reload or a save, so just their row numbers are used. A row that
// the present model no longer has is skipped.
void ACEditor::selectRows(const QModelIndexList& rows)
{
    QAbstractItemModel* model = mUi->valuesTableView->model();
    for (const QModelIndex& index : rows)
        if (model && model->index(index.row(), 0).isValid())
            QMetaObject::invokeMethod(mUi->valuesTableView, "selectRow", Q_ARG(int, index.row()));
}

// Saves the set and brings the user back to the same view. Filters and selected rows are
// remembered before the saving, because showing the values again resets the proxy.
void ACEditor::saveSupplierRequestSlot(QString supplier)
{
    emit saveDataRequest(supplier);
    QModelIndexList remembered;
    if (mProxy) {
        mProxy->saveCurrentFilters();
        remembered = selectedValueRows();
    }
    guarded(0, [&]() {
        // The request names the set to save, which need not be the shown one.
        const QString current = manager()->getCurrentSupplierName();
        // The shown set is saved through the model, which holds its values. Another set is saved
        // through the manager, and just when it has changes.
        if (supplier.isEmpty() || supplier == current) {
            if (mModel && mModel->isModified())
                mModel->saveValues();
        } else if (manager()->isSupplierModified(supplier)) {
            ZELK_RAISE_ON_FAILURE(manager()->saveSupplier(supplier, 2));
        }
        updateTreeStyles();
        return 0;
    });
    showConstraintValues(nullptr);
    // The rows are selected again when the filters could be restored, since a row number means the
    // same row under the same filter.
    if (mProxy && mProxy->restoreSavedFilters())
        selectRows(remembered);
    emit dataChangedRequest(supplier, false);
}

void ACEditor::reloadSupplierRequestSlot(QString supplier)
{
    // The name is copied out before setSupplier, which clears the tree and with it deletes the
    // current item.
    QTreeWidgetItem* current = mUi->constraintsTreeWidget->currentItem();
    const QString name = current ? itemName(current) : QString();
    QModelIndexList remembered;
    // With a filter set, the row numbers would point to other rows after the reload, which shows
    // the table unfiltered. They are remembered just when no filter exists.
    if (!name.isEmpty() && mProxy && !mProxy->filtersExist())
        remembered = selectedValueRows();
    setSupplier(supplier);
    if (!name.isEmpty()) {
        // selectConstraint also fills a tree that setSupplier left empty because the page is
        // hidden, so the same constraint is current again in both cases.
        guarded(0, [&]() {
            selectConstraint(name);
            return 0;
        });
        selectRows(remembered);
    }
    emit reloadDataRequest(supplier);
    emit dataChangedRequest(supplier, false);
}

void ACEditor::onParentEditor_classificationChanged() { refreshValues(); }

// A waiting filter is applied first. Then the factor decides who has to react: one that belongs to
// the two-dimensional tables goes to the grid, and another one makes the values table load its
// rows again.
void ACEditor::onParentEditor_factorChanged(QString factor)
{
    guarded(0, [&]() {
        QStringList pending = ConstraintDefSet::getFilteredNames();
        pending.removeDuplicates();
        if (!pending.isEmpty()) {
            setConstraintFilter(pending.join('|'));
            ConstraintDefSet::clearFilteredNames();
        }
        if (manager()->isDetalizationFactor(factor, 2))
            emit twoDFactorChanged(factor);
        else
            refreshValues();
        return 0;
    });
}

void ACEditor::onValuesTableView_filterableItemListRequest(int column, QStringList& itemList)
{
    if (mProxy)
        mProxy->filterableItemList(column, itemList);
}

void ACEditor::onValuesTableView_sortColumnRequest(int column, int order)
{
    if (!mProxy || !mModel)
        return;
    // 0 sorts upwards and 1 downwards, in the source model and not in the proxy. Another value
    // means no sorting: the rules go back to their own order and the proxy is told to map its rows
    // anew.
    if (order == 0 || order == 1) {
        mModel->sort(column, order == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
        return;
    }
    mModel->restoreRuleOrder();
    mProxy->invalidate();
}

void ACEditor::onValuesTableView_filterChangedNotification(int column, QStringList& selectedItems)
{
    if (!mProxy)
        return;
    mProxy->setColumnFilter(column, selectedItems);
    mProxy->invalidate();
}

void ACEditor::onValuesTableView_filterClearedNotification(int column)
{
    if (!mProxy)
        return;
    mProxy->resetColumnFilter(column);
    mProxy->invalidate();
}

// The two-dimensional table shows the table of the current row's rule, while one row is chosen.
void ACEditor::onValuesTableView_currentSelectedCellChanged(const QModelIndex& current, const QModelIndex&)
{
    // The grid is visible when there is a rule and setConstraintRef accepts it. Making room comes
    // after that, because giveTheGridRoom does nothing for a hidden grid.
    guarded(0, [&]() {
        TwoDimensionalTableWidget* twoD = mUi->TwoDTableWidget;
        ConstraintRef* rule = current.isValid() ? ruleOf(current) : nullptr;
        twoD->setVisible(rule && twoD->setConstraintRef(rule));
        giveTheGridRoom();
        onValuesTableView_currentSelectionChanged();
        if (!rule)
            return 0;
        ConstraintRefData* ruleData = rule->data();
        ZELK_ASSERT_AS(ruleData != nullptr, "(cRefData != NULL)", StatusInternal);
        QString type1;
        QString type2;
        // A current grid cell gives the composed picture of its two package types; without one the
        // constraint's own picture is shown. A rule without the side factor passes an empty side.
        if (twoD->currentCellInfo(type1, type2)) {
            const QString side = ruleData->factorExist(QStringLiteral("cside_double"))
                                     ? ruleData->getFactorValueText(QStringLiteral("cside_double"), Units::NoUnits)
                                     : QString();
            showCellImage(ruleData->getName(), type1, type2, side);
        } else {
            showConstraintImage(ruleData->getName(), QString());
        }
        return 0;
    });
    // Outside the guarded block, so an open stages window follows the row even when the display
    // above failed.
    if (mStagesEditor)
        mStagesEditor->onValuesTableView_currentSelectedCellChanged(current);
}

void ACEditor::giveTheGridRoom()
{
    // Hidden, the grid had no room beside the values; shown, it gets what the values leave.
    QSplitter* splitter = mUi->splitter_2;
    QList<int> sizes = splitter->sizes();
    // A grid that has some width already is left alone, which keeps a division chosen by the user.
    if (mUi->TwoDTableWidget->isHidden() || sizes.size() != 2 || sizes.at(1) > 0)
        return;
    const int total = sizes.at(0) + sizes.at(1);
    QTableView* values = mUi->valuesTableView;
    const int needed = values->verticalHeader()->width() + values->horizontalHeader()->length() +
                       values->verticalScrollBar()->sizeHint().width() + 2 * values->frameWidth();
    // The values get what they need, but at most half. Of 1000 pixels a table that needs 300
    // leaves 700 to the grid, and one that needs 800 gets 500.
    sizes[0] = qMin(needed, total / 2);
    sizes[1] = total - sizes.at(0);
    splitter->setSizes(sizes);
}

void ACEditor::onValuesTableView_currentSelectionChanged()
{
    // One table is shown: an edit in it belongs to one row.
    mUi->TwoDTableWidget->setEnabled(false);
    // copyCellToOtherSides depends on this rule: it takes the first selected row as the one being
    // edited.
    if (selectedValueRows().size() < 2)
        mUi->TwoDTableWidget->setEnabled(true);
}

void ACEditor::setConstraintFilterSlot(QString filter)
{
    guarded(0, [&]() {
        setConstraintFilter(filter);
        return 0;
    });
}

void ACEditor::displayConstraintSlot(QString constraint)
{
    guarded(0, [&]() {
        selectConstraint(constraint);
        return 0;
    });
}

void ACEditor::on_filterLineEdit_textChanged(const QString& text)
{
    guarded(0, [&]() {
        applyTreeFilter(text, QStringLiteral("(\\|)"));
        return 0;
    });
}

// Clearing the field sends textChanged, and the slot for that applies the empty filter to the
// tree.
void ACEditor::on_clearFilterToolButton_clicked() { mUi->filterLineEdit->clear(); }

void ACEditor::on_actionExpandConstraints_triggered()
{
    guarded(0, [&]() {
        for (QTreeWidgetItem* item : mUi->constraintsTreeWidget->selectedItems())
            expandBranch(item, true);
        return 0;
    });
}

void ACEditor::on_actionCollapseConstraints_triggered()
{
    guarded(0, [&]() {
        for (QTreeWidgetItem* item : mUi->constraintsTreeWidget->selectedItems())
            expandBranch(item, false);
        return 0;
    });
}

void ACEditor::on_actionCopyValues_triggered()
{
    guarded(0, [&]() {
        copyValues();
        return 0;
    });
}

void ACEditor::on_actionPasteValues_triggered()
{
    guarded(0, [&]() {
        pasteValues();
        return 0;
    });
}

// Closing the tolerances without a change sends false and is not reported, so the set does not
// count as changed.
void ACEditor::onClassificationAttribute_dataChanged(bool changed)
{
    if (changed)
        emit dataChangedRequest(manager()->getCurrentSupplierName(), true);
}

// An edit in the grid can change the look of its constraint in the tree. The restyling is guarded
// by itself, so that the change is reported to the host even if it fails.
void ACEditor::on_TwoDTableWidget_dataChangedRequest(const QString& supplier, const KeyType&, bool changed)
{
    guarded(0, [&]() {
        updateTreeStyles();
        return 0;
    });
    emit dataChangedRequest(supplier, changed);
}

// The counterpart of updateClipboard: texts copied in the grid become available to the values
// table, which keeps the first of them because it pastes one value.
void ACEditor::on_TwoDTableWidget_updateConstraintsClipboard(const QStringList& textList)
{
    mClipboard = textList.isEmpty() ? QStringList() : QStringList{textList.first()};
    mUi->actionPasteValues->setEnabled(true);
}

// The grid sends this form when a cell with two package types is to be pictured; the form with the
// constraint alone asks for the plain picture.
void ACEditor::on_TwoDTableWidget_updateConstraintImage(const QString& constraint, const QString& type1,
                                                        const QString& type2, const QString& side)
{
    guarded(0, [&]() {
        showCellImage(constraint, type1, type2, side);
        return 0;
    });
}

void ACEditor::on_TwoDTableWidget_updateConstraintImage(const QString& constraint)
{
    guarded(0, [&]() {
        showConstraintImage(constraint, QString());
        return 0;
    });
}

} // namespace ZELK
