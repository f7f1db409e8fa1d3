#pragma once
// The editable data grid of the program's windows over a QueryModel: titles that report clicks,
// a row indicator, new rows, deletion after a confirmation, messages when a change fails, and
// columns whose editor offers a list of texts.

#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include <optional>

class QueryModel;

// Column titles that highlight the title under the mouse.
class GridTitles : public QHeaderView {
    Q_OBJECT
public:
    explicit GridTitles(QWidget* parent);
    static QColor hoverColour() { return QColor(0, 120, 215, 70); }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void hover(int section);
    int m_hover = -1;
};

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

    // Texts the editor of the column named columnName offers to pick from; any other text can
    // still be typed. No choices give the plain editor again.
    void setColumnChoices(const QString& columnName, const QStringList& choices);
    QStringList columnChoices(int column) const;

    // Pixel width the grid gives a column of the bound query.
    int columnPixelWidth(int column) const;

    // Writes what the open cell editor holds, as leaving the cell would. False when the table
    // refused it: the refusal has been shown and the cell holds what the table holds, so the
    // window should stay open for the operator to type the value again.
    bool finishEditing();

signals:
    // A column title was clicked; columnName is the column's own name, not its heading.
    void titleClicked(const QString& columnName);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Typed letters edit the cell; they never search for a row.
    void keyboardSearch(const QString&) override {}
    void hideEvent(QHideEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void applyPresentation();
    void followQueryRow();
    void focusMoved(QWidget* old, QWidget* now);
    void reportWriteFailure(const QString& message, bool rowChanged);
    void noteWriteFailure(const QString& message, bool rowChanged);
    void reportPendingWriteFailure();
    void reportReadFailure(const QString& message, bool sessionRenewed);
    void reloadAfterChange();
    void moveTo(int row);
    int firstVisibleColumn() const;

    QueryModel* m_model = nullptr;
    QHash<QString, QStringList> m_choices;
    QPointer<QWidget> m_editor;
    // A refusal waits until the cell editor has finished with the model.
    struct PendingFailure {
        QString message;
        bool rowChanged = false;
    };
    std::optional<PendingFailure> m_pendingFailure;
    // A click on the current cell opens its editor once no double click follows.
    QTimer m_clickEdit;
    QPersistentModelIndex m_clickIndex;
    bool m_pressOnCurrent = false;
};
