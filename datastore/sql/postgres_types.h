#pragma once

#include <QMetaType>

#include "datastore/sql/postgres_libpq.h"

// PostgreSQL column types as QtSql's driver reads them.
namespace postgres_native {

// Type oids the driver reads as something else than text.
inline constexpr Oid kPgBoolOid = 16;
inline constexpr Oid kPgByteaOid = 17;
inline constexpr Oid kPgInt8Oid = 20;
inline constexpr Oid kPgInt2Oid = 21;
inline constexpr Oid kPgInt4Oid = 23;
inline constexpr Oid kPgRegprocOid = 24;
inline constexpr Oid kPgXidOid = 28;
inline constexpr Oid kPgCidOid = 29;
inline constexpr Oid kPgFloat4Oid = 700;
inline constexpr Oid kPgFloat8Oid = 701;
inline constexpr Oid kPgAbstimeOid = 702;
inline constexpr Oid kPgReltimeOid = 703;
inline constexpr Oid kPgDateOid = 1082;
inline constexpr Oid kPgTimeOid = 1083;
inline constexpr Oid kPgTimestampOid = 1114;
inline constexpr Oid kPgTimestampTzOid = 1184;
inline constexpr Oid kPgTimeTzOid = 1266;
inline constexpr Oid kPgNumericOid = 1700;

// The kind of value the driver makes of a column of the type.
QMetaType::Type DriverTypeOf(Oid type);

}  // namespace postgres_native
