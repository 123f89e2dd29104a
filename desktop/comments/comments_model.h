#pragma once

#include <QAbstractTableModel>
#include <QList>

#include "datastore/common/date_time.h"

class TVardelDatabase;

// The comment rows of one location (COMMENTS, key LOCID) or one tag (TAGCOMMENTS, key
// TAGID) as a table of three columns: the key, "Timestamp" and "Text". Like a data set
// it has one row at most in insert or edit state; Post writes that row with bound
// statements, Cancel drops the change. Every statement names its columns and binds its
// values.
class TCommentsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TState { Browse, Inserting, Editing };
    enum { KeyColumn, TimeColumn, TextColumn };
    // Texts longer than the column are refused (the server database would refuse them).
    static constexpr int kTextLength = 254;

    struct TRow {
        int key = 0;
        TDateTime time = 0;
        QString text;
        bool textNull = false;
    };

    explicit TCommentsModel(QObject* parent = nullptr);

    // The rows of `id` in `table` with `keyColumn` for the period, ordered by time; for
    // a location (`latestWhenEmpty`) a period without comments shows the latest comment
    // before its end instead. Throws EDatabaseError; the rows read so far stay.
    void Load(TVardelDatabase* database, const QString& table, const QString& keyColumn, int id,
              TDateTime startOfPeriod, TDateTime endOfPeriod, bool latestWhenEmpty);
    // Forgets the rows and the table (the closed query).
    void Close();
    bool IsOpen() const { return database_ != nullptr; }
    const QString& Table() const { return table_; }
    const QString& KeyColumnName() const { return keyColumn_; }

    TState State() const { return state_; }
    int CurrentRow() const { return current_; }
    void SetCurrentRow(int row);
    const TRow& Row(int row) const { return rows_[row]; }
    TRow& CurrentRecord() { return rows_[current_]; }
    bool HasCurrent() const { return current_ >= 0 && current_ < rows_.size(); }

    // A new row (key 0, no time) after the current one, which becomes current.
    bool Insert();
    bool Edit();
    // Writes the inserted or edited row; false with the database's message (the row
    // stays in its state).
    bool Post(QString& error);
    void Cancel();
    // Deletes the current row from the table; false with the database's message.
    bool Delete(QString& error);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

signals:
    void StateChanged();

private:
    void SetState(TState state);
    void RemoveCurrentRow();
    // " WHERE <key>=:oldKey AND <time> around :oldTime AND <text>=:oldText": the stored
    // row as it was read (the tables have no key of their own).
    QString WhereRow(const TRow& row) const;
    void BindRow(class TADOQuery& query, const TRow& row) const;

    TVardelDatabase* database_ = nullptr;
    QString table_, keyColumn_, textColumn_;
    QList<TRow> rows_;
    TRow saved_;  // the edited row as read
    int current_ = -1;
    TState state_ = Browse;
};
