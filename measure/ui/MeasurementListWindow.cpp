/*
 * Shows the measurement list in a tool dialog. The list is a StringGrid whose row 0 holds the
 * column titles and whose column 0 numbers the rows, and MeasurementGridModel shows it with view
 * row r mapped to grid row r + 1 and grid row 0 used as the header. Each change to the list is
 * followed by ShowList, which resets the model, refreshes the next-row count and reapplies the
 * column widths. Presses on cells and on the header open input prompts that write back into Grid.
 * Export picks the .xlsx or .xls writer from the chosen filter, and MakeListGlyph draws the icon
 * that shows whether the list is active.
 */
#include "MeasurementListWindow.h"

#include "MainWindow.h"
#include "measure/SpreadsheetExport.h"
#include "platform/Errors.h"
#include "platform/NumberFormat.h"
#include "platform/Prompts.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/FormHelpers.h"
#include "platform/ui/QtPrompts.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString Caption = QStringLiteral("Measurements");

// Used for both the data rows and the header, so the header looks like one more row of the list.
constexpr int RowHeight = 20;
constexpr int NumberColumnWidth = 25;

} // namespace

// The grid below its title row; the title row is the header, so it stays in view while
// the list scrolls.
class MeasurementGridModel : public QAbstractTableModel {
public:
    // Keeps a reference to the form's Grid, so the grid must outlive both the model and any view
    // that reads it.
    explicit MeasurementGridModel(const StringGrid& grid, QObject* parent)
        : QAbstractTableModel(parent), grid_(grid) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        // The title row is not a data row, so a grid of 5 rows shows 4 in the body; a valid parent
        // gets 0 because the table is flat.
        return parent.isValid() ? 0 : grid_.RowCount() - 1;
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : grid_.ColCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        if (role == Qt::DisplayRole)
            return grid_.Cells(index.column(), index.row() + 1);
        // Column 0 is painted in the button colour and centred, so it stands in for the hidden
        // vertical header.
        if (role == Qt::BackgroundRole && index.column() == 0)
            return QApplication::palette().button();
        if (role == Qt::TextAlignmentRole && index.column() == 0)
            return int(Qt::AlignCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        // The section check keeps a header query past the grid's last column from reading outside
        // it.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < grid_.ColCount())
            return grid_.Cells(section, 0);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        // Cells are enabled but neither selectable nor editable: every edit goes through the
        // prompts opened by MGridMouseDown.
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }
    void Changed() {
        // A reset makes the view drop its cached sizes and re-read every row, column and header
        // label.
        beginResetModel();
        endResetModel();
    }

private:
    const StringGrid& grid_;
};

TLBForm::TLBForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LBForm"));
    setWindowTitle(Caption);
    // A tool window of its owner: above it, and below the dialogs and questions that must
    // stay reachable, which a stays-on-top window would hide.
    setWindowFlags(Qt::Tool);
    SetFixedDialogBorder(this);
    // Only the height can change, and each resize reapplies the column widths through resizeEvent.
    setFixedWidth(278);
    setMinimumHeight(546);
    resize(278, 546);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto* top = new QGridLayout;
    KolSpin = new QSpinBox;
    KolSpin->setObjectName(QStringLiteral("KolSpin"));
    // The lower bound of 1 keeps the division in ApplyColumnWidths defined.
    KolSpin->setRange(1, MaxColumnsPerRow);
    KolSpin->setValue(2);
    // Only the arrows change it: its edit is the read-only SpinEdit.
    SpinEdit = KolSpin->findChild<QLineEdit*>();
    SpinEdit->setObjectName(QStringLiteral("SpinEdit"));
    SpinEdit->setReadOnly(true);
    auto* columnsLabel = new QLabel(QStringLiteral("Columns"));
    CountLabel = new QLabel(QStringLiteral("Next Measurement "));
    CountEdit = new QLineEdit;
    CountEdit->setObjectName(QStringLiteral("CountEdit"));
    CountEdit->setReadOnly(true);
    CountEdit->setMaximumWidth(60);
    top->addWidget(columnsLabel, 0, 0);
    top->addWidget(KolSpin, 0, 1);
    top->addWidget(CountLabel, 1, 0);
    top->addWidget(CountEdit, 1, 1);
    // The checkbox and label start hidden; SetListActive keeps the check state and the label
    // colour in step.
    Active = new QCheckBox;
    Active->setObjectName(QStringLiteral("Active"));
    Active->hide();
    ActiveLabel = new QLabel(QStringLiteral("Active"));
    ActiveLabel->setObjectName(QStringLiteral("ActiveLabel"));
    QFont bold = ActiveLabel->font();
    bold.setBold(true);
    ActiveLabel->setFont(bold);
    ActiveLabel->hide();
    top->addWidget(Active, 0, 2);
    top->addWidget(ActiveLabel, 1, 2);
    layout->addLayout(top);

    model_ = new MeasurementGridModel(Grid, this);
    MGrid = new QTableView;
    MGrid->setObjectName(QStringLiteral("MGrid"));
    MGrid->setModel(model_);
    MGrid->setToolTip(QStringLiteral("Click a cell to edit the value"));
    // Row numbers come from column 0 of the grid, so the vertical header is not needed.
    MGrid->verticalHeader()->hide();
    MGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    MGrid->verticalHeader()->setDefaultSectionSize(RowHeight);
    MGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    MGrid->horizontalHeader()->setFixedHeight(RowHeight);
    // A clickable header reports presses, which reach MGridMouseDown as row 0.
    MGrid->horizontalHeader()->setSectionsClickable(true);
    MGrid->horizontalHeader()->setHighlightSections(false);
    // Without selection or in-place editing, a press only opens a prompt.
    MGrid->setSelectionMode(QAbstractItemView::NoSelection);
    MGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(MGrid, 1);

    const auto button = [layout](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromLatin1(text));
        b->setObjectName(QString::fromLatin1(name));
        // With auto-default off, Enter in the dialog does not press whichever button has focus,
        // for example Clear List.
        b->setAutoDefault(false);
        layout->addWidget(b);
        return b;
    };
    Remove = button("Remove", "Remove Last Measurement");
    SaveList = button("SaveList", "Save List as Excel File");
    ClearList = button("ClearList", "Clear List");
    HideListWindow = button("HideListWindow", "Hide List Window");
    CloseListWindow = button("CloseListWindow", "Close List Window");

    connect(Remove, &QPushButton::clicked, this, [this] { RemoveClick(); });
    connect(SaveList, &QPushButton::clicked, this, [this] { SaveListClick(); });
    connect(ClearList, &QPushButton::clicked, this, [this] { ClearListClick(); });
    connect(HideListWindow, &QPushButton::clicked, this, [this] { HideListWindowClick(); });
    connect(CloseListWindow, &QPushButton::clicked, this, [this] { CloseListWindowClick(); });
    connect(KolSpin, &QSpinBox::valueChanged, this, [this] { KolSpinClick(); });
    connect(Active, &QCheckBox::clicked, this, [this] { ActiveClick(); });
    // A press acts on mouse down; the row + 1 turns a view row into a grid row, while a header
    // press passes row 0.
    connect(MGrid, &QTableView::pressed, this,
            [this](const QModelIndex& index) { MGridMouseDown(index.column(), index.row() + 1); });
    connect(MGrid->horizontalHeader(), &QHeaderView::sectionPressed, this,
            [this](int column) { MGridMouseDown(column, 0); });

    // Runs last because it reads KolSpin and calls ShowList, which need every widget to exist.
    FormCreate();
}

// The grid view reads the fields, which go before the window's children do.
TLBForm::~TLBForm() {
    delete MGrid;
}

void TLBForm::FormCreate() {
    FillRow = -1;
    FillColumn = 1;
    ColumnsPerRow = KolSpin->value();
    // The layout of the columns without starting the row count.
    SetColumnsPerRow(ColumnsPerRow);
    // Reset after SetColumnsPerRow so that ShowList leaves the count blank until the first
    // measurement.
    FillRow = -1;
    SetListActive(false);
    ShowList();
}

void TLBForm::SetListActive(bool active) {
    ListActive = active;
    Active->setChecked(active);
    SetTextRed(ActiveLabel, active);
}

void TLBForm::SetCurrentRow(int row) {
    FillRow = row;
    // Unlike ShowList, this shows the row number even when it is below 1.
    CountEdit->setText(QString::number(row));
}

void TLBForm::ShowList() {
    model_->Changed();
    // The count shows only from row 1 upwards; the -1 set by FormCreate leaves the edit empty.
    CountEdit->setText(FillRow >= 1 ? QString::number(FillRow) : QString());
    ApplyColumnWidths();
}

void TLBForm::ApplyColumnWidths() {
    MGrid->setColumnWidth(0, NumberColumnWidth);
    // Data columns share what is left after 52 pixels; for a view 266 wide and 2 columns, (266 -
    // 52) / 2 gives 107 each.
    const int width = (MGrid->width() - 52) / ColumnsPerRow;
    for (int column = 1; column <= ColumnsPerRow; ++column)
        MGrid->setColumnWidth(column, width);
}

void TLBForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ApplyColumnWidths();
}

void TLBForm::AddMeasurement(const QString& value) {
    // The grid gets focus before the value goes in, and it scrolls only after ShowList, once the
    // model holds the new row.
    if (isVisible())
        MGrid->setFocus();
    TLBFormFields::AddMeasurement(value);
    ShowList();
    if (isVisible())
        MGrid->scrollToBottom();
}

void TLBForm::AddMeasurement(const QStringList& values) {
    // Each value goes through the single-value overload, so the list is redrawn and scrolled after
    // every value.
    for (const QString& value : values)
        AddMeasurement(value);
}

std::vector<QStringList> TLBForm::Rows() const {
    std::vector<QStringList> rows;
    // Each row of ValueRows becomes one QStringList; an empty list gives an empty vector.
    for (const auto& values : ValueRows())
        rows.emplace_back(values.begin(), values.end());
    return rows;
}

void TLBForm::RemoveClick() {
    RemoveLastMeasurement();
    ShowList();
}

void TLBForm::ClearListClick() {
    // Only Yes clears; Cancel or closing the question leaves the list as it is.
    if (AppPrompts().Ask(QStringLiteral("Warning"),
                         QStringLiteral("This will remove ALL entered data. Are you sure?"),
                         AskButtons::OkCancel) != Answer::Yes)
        return;
    ClearMeasurements();
    ShowList();
}

void TLBForm::KolSpinClick() {
    if (KolSpin->value() == ColumnsPerRow)
        return;
    // A wheel notch over the box changes the count as easily as its arrows do: values are
    // cleared only when the user says so, as with "Clear List".
    if (!IsEmpty() &&
        AppPrompts().Ask(QStringLiteral("Warning"),
                         QStringLiteral("This will remove ALL entered data. Are you sure?"),
                         AskButtons::OkCancel) != Answer::Yes) {
        // The blocker stops the restored value from emitting valueChanged, which would run this
        // method again.
        const QSignalBlocker unchanged(KolSpin);
        KolSpin->setValue(ColumnsPerRow);
        return;
    }
    // An empty list changes its column count without asking.
    SetColumnsPerRow(KolSpin->value());
    SpinEdit->setText(QString::number(ColumnsPerRow));
    ShowList();
}

void TLBForm::MGridMouseDown(int column, int row) {
    // Coordinates are grid coordinates, with row 0 for the titles; a press outside the grid does
    // nothing.
    if (column < 0 || column >= Grid.ColCount() || row < 0 || row >= Grid.RowCount())
        return;
    // Held for as long as the input or warning prompt is open.
    const AskingWindow asking(this);
    if (row == 0) {
        const auto text = AppPrompts().Input(
            Caption, QStringLiteral("Edit the column titles. Use \";\" as separator"),
            TitlesText());
        // Only entered text replaces the titles; a cancelled prompt leaves them unchanged.
        if (text)
            SetTitlesFromText(*text);
    } else {
        const auto text =
            AppPrompts().Input(Caption, QStringLiteral("Edit this value"), Grid.Cells(column, row));
        // A decimal comma would be exported as text, not as a number: the cell keeps its value.
        if (text && HasDecimalComma(*text))
            AppPrompts().Message(Caption,
                                 QStringLiteral("\"%1\" is not a number.\n\r%2")
                                     .arg(text->trimmed(), DecimalPointAdvice(*text)),
                                 MessageIcon::Warning);
        else if (text)
            Grid.SetCell(column, row, *text);
    }
    // Redrawn after a cancelled prompt too, which does no harm.
    ShowList();
}

void TLBForm::HideListWindowClick() {
    hide();
}

void TLBForm::CloseListWindowClick() {
    // Unlike Hide, Close also ends the list's active state and updates the main window's list
    // button.
    SetListActive(false);
    if (Main)
        Main->UpdateListButtonGlyph();
    hide();
}

void TLBForm::SaveListClick() {
    const AskingWindow asking(this); // the file dialog, then the overwrite question
    // A trailing empty row is dropped before export so the sheet ends with the last value, and
    // ShowList shows the shorter list.
    DropEmptyLastRow();
    ShowList();
    SpreadsheetVersion = ExcelVersion();

    const QString proposed = ProposedSpreadsheetExtension(SpreadsheetVersion);
    const QString xlsxFilter = QStringLiteral("Excel Workbook (*.xlsx)");
    const QString xlsFilter = QStringLiteral("Excel 97-2003 Workbook (*.xls)");
    FileDialogRequest request;
    request.caption = QStringLiteral("Save List as Excel File");
    request.fileName = QStringLiteral("Measurements") + proposed;
    // When SpreadsheetVersion is false, only the .xls filter is offered.
    request.filters =
        SpreadsheetVersion ? QStringList{xlsxFilter, xlsFilter} : QStringList{xlsFilter};
    // For example, a true version with proposed ".xls" selects index 1, the .xls filter; without a
    // version the single filter at index 0 is selected.
    request.filterIndex =
        SpreadsheetVersion && proposed == u".xlsx" ? 0 : int(request.filters.size()) - 1;
    // The leading dot is dropped, so ".xlsx" becomes "xlsx".
    request.defaultSuffix = proposed.mid(1);
    request.confirmOverwrite = false; // the list asks its own question
    // Switching filters rewrites the typed name's extension to match; an index out of range gives
    // .xls.
    request.onFilterChange = [filters = request.filters](const QString& typed, int index) {
        const bool xlsx = index >= 0 && index < filters.size() && filters[index].contains(u"xlsx");
        return ReplaceExtension(typed, xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".xls"));
    };
    const auto chosen = AppPrompts().SaveFile(request);
    if (!chosen)
        return;
    // The bounds check keeps an unusable returned index from reading past the filter list; such an
    // index counts as not xlsx.
    const bool xlsxChosen = chosen->filterIndex >= 0 &&
                            chosen->filterIndex < request.filters.size() &&
                            request.filters[chosen->filterIndex] == xlsxFilter;
    const SpreadsheetSaveTarget target =
        SpreadsheetSaveTargetFor(SpreadsheetVersion, chosen->path,
                                 xlsxChosen ? SpreadsheetFormat::Xlsx : SpreadsheetFormat::Biff);
    // The BIFF writer asks its own overwrite question, while the xlsx path asks it just below.
    if (target.Format == SpreadsheetFormat::Biff) {
        SaveGridAsBiff(target.Path);
        return;
    }
    if (QFileInfo::exists(target.Path) &&
        AppPrompts().Ask(Caption,
                         QStringLiteral("A file named: ") + target.Path +
                             QStringLiteral(" already exists. OK to overwrite?"),
                         AskButtons::YesNo) != Answer::Yes)
        return;
    SaveGridViaExcel(QStringLiteral("Measurements"), target.Path);
}

namespace {

// Used by both writers, so every save failure shows the same caption and an error text under one
// line.
void ReportSaveFailure(const QuvarError& error) {
    AppPrompts().Message(Caption,
                         QStringLiteral("Imposible to save as Excel-file") +
                             QStringLiteral("\n\r") + error.message(),
                         MessageIcon::Error);
}

} // namespace

bool TLBForm::SaveGridViaExcel(const QString& sheetName, const QString& fileName) {
    try {
        // The busy cursor lasts for the write and ends as the scope exits, also when the writer
        // throws.
        const BusyCursor busy;
        SaveGridAsXlsxFile(Grid, sheetName, fileName);
        return true;
    } catch (const QuvarError& error) {
        ReportSaveFailure(error);
        return false;
    }
}

// Returns false both when an overwrite is declined and when writing fails.
bool TLBForm::SaveGridAsBiff(const QString& fileName) {
    if (QFileInfo::exists(fileName) &&
        AppPrompts().Ask(Caption,
                         QStringLiteral("A file named: ") + fileName +
                             QStringLiteral(" already exists. OK to overwrite?"),
                         AskButtons::YesNo) != Answer::Yes)
        return false;
    try {
        const BusyCursor busy;
        SaveGridAsBiffFile(Grid, fileName);
        return true;
    } catch (const QuvarError& error) {
        ReportSaveFailure(error);
        return false;
    }
}

QIcon MakeListGlyph(bool active) {
    // A small sheet with lines of values; red while values go to it.
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // With antialiasing off, the one-pixel lines stay sharp on the small icon.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(60, 60, 60));
    painter.setBrush(Qt::white);
    painter.drawRect(3, 2, 17, 19);
    painter.setPen(active ? QColor(220, 0, 0) : QColor(110, 110, 110));
    // Draws four rows, at y = 6, 10, 14 and 18, each made of a short dash and a longer one.
    for (int y = 6; y <= 18; y += 4) {
        painter.drawLine(6, y, 9, y);
        painter.drawLine(11, y, 17, y);
    }
    return QIcon(pixmap);
}
