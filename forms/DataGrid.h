#pragma once
// The editable data grid of the program's windows over a QueryModel: titles that report clicks,
// a row indicator, new rows, deletion after a confirmation, and messages when a change fails.

#include <QTableView>

class QueryModel;

class DataGrid : public QTableView {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    // Binds the grid to model (the data source); nullptr unbinds it.
    void setQueryModel(QueryModel* model);
    QueryModel* queryModel() const { return m_model; }

    void appendRow();
    void insertRow();
    // Fixes the current row, asks whether to delete it, then deletes that row.
    void deleteCurrentRow();
    static QString deleteQuestion() { return QStringLiteral("Delete this row?"); }
    static QString deleteButtons() { return QStringLiteral("OC"); }
    static QString sessionRenewedMessage()
    {
        return QStringLiteral(
            "The connection to the database server was renewed, so this view has been opened "
            "again.");
    }

    // Pixel width the grid gives a column of the bound query.
    int columnPixelWidth(int column) const;

signals:
    // A column title was clicked; columnName is the column's own name, not its heading.
    void titleClicked(const QString& columnName);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void applyPresentation();
    void followQueryRow();
    void focusMoved(QWidget* old, QWidget* now);
    void reportWriteFailure(const QString& message, bool rowChanged);
    void reportReadFailure(const QString& message, bool sessionRenewed);
    void reloadAfterChange();
    void moveTo(int row);
    int firstVisibleColumn() const;

    QueryModel* m_model = nullptr;
};
