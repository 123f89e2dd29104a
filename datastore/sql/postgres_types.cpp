/*
 * Translates a column's type oid into the Qt type that stands for its values, with text for every
 * oid not listed.
 */
#include "datastore/sql/postgres_types.h"

namespace postgres_native {

QMetaType::Type DriverTypeOf(Oid type) {
    switch (type) {
        case kPgBoolOid:
            return QMetaType::Bool;
        case kPgInt8Oid:
            return QMetaType::LongLong;
        case kPgInt2Oid:
        case kPgInt4Oid:
        case kPgRegprocOid:
        case kPgXidOid:
        case kPgCidOid:
            return QMetaType::Int;
        case kPgFloat4Oid:
        case kPgFloat8Oid:
        // An exact decimal is described as a Double as well, so it shares the kind of the
        // floating-point types.
        case kPgNumericOid:
            return QMetaType::Double;
        case kPgAbstimeOid:
        case kPgReltimeOid:
        case kPgDateOid:
            return QMetaType::QDate;
        case kPgTimeOid:
        case kPgTimeTzOid:
            return QMetaType::QTime;
        case kPgTimestampOid:
        case kPgTimestampTzOid:
            return QMetaType::QDateTime;
        case kPgByteaOid:
            return QMetaType::QByteArray;
        // Types without a case, such as uuid or a user's enum, end here.
        default:
            return QMetaType::QString;
    }
}

}  // namespace postgres_native
