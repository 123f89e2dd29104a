/*
 * Keeps comment rows in memory for a Qt view and writes one changed row at a time back to the
 * database. Load fills the rows and makes the first one current; Insert or Edit opens a row,
 * setData and CurrentRecord change it in memory, and Post or Cancel returns to Browse. Moving to
 * another row or inserting posts a pending change first, and a failed post blocks that step.
 * Stored rows are found again by their old values, so the copy in saved_ must stay untouched until
 * Post has used it.
 */
#include "desktop/comments/comments_model.h"

#include "datastore/schema/schema_comments.h"
#include "datastore/sql/connection.h"
#include "datastore/sql/query.h"
#include "datastore/sql/query_params.h"

namespace {

// Half the width of the window a stored time is looked for in: times are kept to the
// millisecond, and a bound more than a millisecond away survives its rounding to one.
constexpr TDateTime kTimeTolerance = 0.0015 / kSecondsPerDay;

}  // namespace

TCommentsModel::TCommentsModel(QObject* parent) : QAbstractTableModel(parent) {}

// An unposted insert or edit is dropped without a write. The state changes after the reset has
// ended, so a StateChanged handler already finds an empty, closed model.
void TCommentsModel::Close() {
    beginResetModel();
    rows_.clear();
    database_ = nullptr;
    table_.clear();
    keyColumn_.clear();
    current_ = -1;
    endResetModel();
    SetState(Browse);
}

void TCommentsModel::Load(TVardelDatabase* database, const QString& table, const QString& keyColumn, int id,
                          TDateTime startOfPeriod, TDateTime endOfPeriod, bool latestWhenEmpty) {
    Close();
    database_ = database;
    table_ = table;
    keyColumn_ = keyColumn;
    textColumn_ = CommentColumnName(database->Dialect);
    const QString columns = QStringLiteral("SELECT ") + keyColumn + QStringLiteral(", TIMEOFCOMMENT, ") +
                            textColumn_ + QStringLiteral(" FROM ") + table;
    const auto read = [&](const QString& sql, bool withStart) {
        TADOQuery query(database);
        query.SetSQL(sql);
        SetQueryParam(query.Parameters, QStringLiteral("itemID"), id, false, 0);
        if (withStart) {
            SetQueryParam(query.Parameters, QStringLiteral("startOfPeriod"), startOfPeriod, true, 0);
        }
        SetQueryParam(query.Parameters, QStringLiteral("endOfPeriod"), endOfPeriod, true, 0);
        query.Open();
        // The query is opened before the reset begins, so an SQL error in Open leaves no reset
        // half done.
        beginResetModel();
        for (; !query.Eof(); query.Next()) {
            TRow row;
            row.key = query.Fields(0)->AsInteger();
            row.time = query.Fields(1)->AsDateTime();
            row.text = query.Fields(2)->AsString();
            row.textNull = query.Fields(2)->IsNull();
            rows_ << row;
        }
        current_ = rows_.isEmpty() ? -1 : 0;
        endResetModel();
    };
    // The period includes its start and excludes its end: for 1 May to 2 May, a comment at 2 May
    // 00:00 belongs to the next period.
    read(columns + QStringLiteral(" WHERE ") + keyColumn +
             QStringLiteral("=:itemID AND TIMEOFCOMMENT>=:startOfPeriod AND TIMEOFCOMMENT<:endOfPeriod "
                            "ORDER BY TIMEOFCOMMENT"),
         true);
    // The first read left no rows, so this one can append to the same list. For a period of 10 to
    // 11 May with earlier comments on 2 and 4 May, it shows the one of 4 May; comments sharing
    // that latest time all appear.
    if (rows_.isEmpty() && latestWhenEmpty) {
        read(columns + QStringLiteral(" WHERE ") + keyColumn +
                 QStringLiteral("=:itemID AND TIMEOFCOMMENT = (SELECT MAX(TIMEOFCOMMENT) FROM ") + table +
                 QStringLiteral(" WHERE ") + keyColumn +
                 QStringLiteral("=:itemID AND TIMEOFCOMMENT<:endOfPeriod) ORDER BY TIMEOFCOMMENT"),
             false);
    }
}

void TCommentsModel::SetState(TState state) {
    if (state_ != state) {
        state_ = state;
        emit StateChanged();
    }
}

void TCommentsModel::SetCurrentRow(int row) {
    // Selecting the current row again ends here, so it does not post an edit in progress. A row of
    // -1 is accepted and means no current row.
    if (row == current_ || row < -1 || row >= rows_.size()) {
        return;
    }
    // Leaving a changed row posts it, as a data set does; a failed post keeps it.
    if (state_ != Browse) {
        QString error;
        if (!Post(error)) {
            return;
        }
    }
    current_ = row;
}

bool TCommentsModel::Insert() {
    if (!IsOpen()) {
        return false;
    }
    if (state_ != Browse) {
        QString error;
        if (!Post(error)) {
            return false;
        }
    }
    // With row 1 current among four rows, the new one goes to index 2; without a current row it
    // goes to the end.
    const int at = current_ < 0 ? rows_.size() : current_ + 1;
    beginInsertRows(QModelIndex(), at, at);
    rows_.insert(at, TRow());
    endInsertRows();
    current_ = at;
    SetState(Inserting);
    return true;
}

// A second call while editing keeps the first copy in saved_, so it still describes the stored
// row. During an insert the state stays Inserting, and Post still sends an INSERT.
bool TCommentsModel::Edit() {
    if (!IsOpen() || !HasCurrent()) {
        return false;
    }
    if (state_ == Browse) {
        saved_ = rows_[current_];
        SetState(Editing);
    }
    return true;
}

// The IS NULL branch is needed because in SQL a comparison of NULL with = is not true, so a row
// with a null text would match nothing.
QString TCommentsModel::WhereRow(const TRow& row) const {
    return QStringLiteral(" WHERE ") + keyColumn_ +
           QStringLiteral("=:oldKey AND TIMEOFCOMMENT>=:oldTimeFrom AND TIMEOFCOMMENT<:oldTimeTo AND ") +
           (row.textNull ? textColumn_ + QStringLiteral(" IS NULL") : textColumn_ + QStringLiteral("=:oldText"));
}

void TCommentsModel::BindRow(TADOQuery& query, const TRow& row) const {
    SetQueryParam(query.Parameters, QStringLiteral("oldKey"), row.key, false, 0);
    // The time is matched as a window: 10:00:00.000 is looked for from 09:59:59.9985 up to, but
    // not including, 10:00:00.0015.
    SetQueryParam(query.Parameters, QStringLiteral("oldTimeFrom"), row.time - kTimeTolerance, true, 0);
    SetQueryParam(query.Parameters, QStringLiteral("oldTimeTo"), row.time + kTimeTolerance, true, 0);
    // WhereRow leaves :oldText out for a null text, so both methods must be given the same row.
    if (!row.textNull) {
        SetQueryParam(query.Parameters, QStringLiteral("oldText"), row.text, false, 0);
    }
}

// With nothing pending it returns true, so callers need not check the state first. After a failure
// the entered values stay in the row for another try or a Cancel.
bool TCommentsModel::Post(QString& error) {
    if (state_ == Browse || !HasCurrent()) {
        return true;
    }
    const TRow& row = rows_[current_];
    try {
        TADOQuery query(database_);
        if (state_ == Inserting) {
            query.SetSQL(QStringLiteral("INSERT INTO ") + table_ + QStringLiteral(" (") + keyColumn_ +
                         QStringLiteral(", TIMEOFCOMMENT, ") + textColumn_ +
                         QStringLiteral(") VALUES (:newKey, :newTime, :newText)"));
        } else {
            // SET takes the new key, time and text, while WHERE describes the row as read. Using
            // the current values there would miss the stored row once its key or text had changed.
            query.SetSQL(QStringLiteral("UPDATE ") + table_ + QStringLiteral(" SET ") + keyColumn_ +
                         QStringLiteral("=:newKey, TIMEOFCOMMENT=:newTime, ") + textColumn_ +
                         QStringLiteral("=:newText") + WhereRow(saved_));
            BindRow(query, saved_);
        }
        SetQueryParam(query.Parameters, QStringLiteral("newKey"), row.key, false, 0);
        SetQueryParam(query.Parameters, QStringLiteral("newTime"), row.time, true, 0);
        SetQueryParam(query.Parameters, QStringLiteral("newText"), row.text, false, 0);
        // An UPDATE whose old values no longer match, because the row was changed or deleted
        // meanwhile, affects 0 rows and raises no database error, so the count has to be checked.
        if (query.ExecSQL() < 1) {
            error = QStringLiteral("Record not found or changed by another user");
            return false;
        }
    } catch (const EDatabaseError& failure) {
        error = failure.Message();
        return false;
    }
    // From here on WhereRow finds this row by its text instead of by IS NULL.
    rows_[current_].textNull = false;
    SetState(Browse);
    emit dataChanged(index(current_, 0), index(current_, TextColumn));
    return true;
}

void TCommentsModel::Cancel() {
    // An inserted row has no stored version to return to, so it leaves the list; an edited one
    // gets back the copy that Edit took.
    if (state_ == Inserting && HasCurrent()) {
        RemoveCurrentRow();
    } else if (state_ == Editing && HasCurrent()) {
        rows_[current_] = saved_;
        emit dataChanged(index(current_, 0), index(current_, TextColumn));
    }
    SetState(Browse);
}

bool TCommentsModel::Delete(QString& error) {
    // A row still being inserted is not in the table yet, so dropping it from the list is enough
    // and no statement runs.
    if (state_ == Inserting) {
        Cancel();
        return true;
    }
    // Brings back the values as read, because the DELETE looks for the stored row and not for what
    // was typed since.
    if (state_ == Editing) {
        Cancel();
    }
    if (!HasCurrent()) {
        return false;
    }
    try {
        TADOQuery query(database_);
        query.SetSQL(QStringLiteral("DELETE FROM ") + table_ + WhereRow(rows_[current_]));
        BindRow(query, rows_[current_]);
        query.ExecSQL();
    } catch (const EDatabaseError& failure) {
        error = failure.Message();
        return false;
    }
    // Reached after the statement ran without an error, so a database error leaves the row in
    // view.
    RemoveCurrentRow();
    return true;
}

void TCommentsModel::RemoveCurrentRow() {
    // The view moves its current row while the row goes, which may move ours: keep the
    // one being removed.
    const int row = current_;
    beginRemoveRows(QModelIndex(), row, row);
    rows_.removeAt(row);
    endRemoveRows();
    // The row that moved up becomes current: removing row 0 of three keeps 0, removing row 2 of
    // three gives 1, and removing the sole row gives -1.
    current_ = std::min(row, static_cast<int>(rows_.size()) - 1);
}

int TCommentsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_.size();
}

int TCommentsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant TCommentsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size() || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return {};
    }
    const TRow& row = rows_[index.row()];
    switch (index.column()) {
        case KeyColumn:
            return row.key;
        case TimeColumn:
            // Time 0 marks a new row that has no time yet, and shows as a blank cell instead of a
            // date.
            return row.time == 0 ? QString() : FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), row.time);
        default:
            return row.text;
    }
}

QVariant TCommentsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
        case KeyColumn:
            return keyColumn_;
        case TimeColumn:
            return QStringLiteral("Timestamp");
        default:
            return QStringLiteral("Text");
    }
}

Qt::ItemFlags TCommentsModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Only the text of the row being inserted or edited is open to the editor.
    if (index.isValid() && index.column() == TextColumn && index.row() == current_ && state_ != Browse) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

bool TCommentsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Reusing flags() keeps this check and the view's idea of an editable cell the same: the text
    // column of the current row, outside Browse.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) {
        return false;
    }
    const QString text = value.toString();
    // A text of 254 characters is taken and one of 255 is refused, leaving the old text in place.
    // An accepted text changes the row in memory and reaches the table with Post.
    if (text.size() > kTextLength) {
        return false;
    }
    rows_[index.row()].text = text;
    emit dataChanged(index, index);
    return true;
}
