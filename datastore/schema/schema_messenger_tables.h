#pragma once

#include <QString>

class TVardelDatabase;

// The four tables kept for the outside messenger program, which owns their content.
// None has upgrade steps.

// messengerpropertiesa: PropName (CHAR(254) key), PropValue.
bool CheckMessengerPropertiesATable(TVardelDatabase* connection);
// Drops the indexes PropName and MsgPropAKey1, then MsgPropAKey1 on PropName, unique.
bool IndexMessengerPropertiesATable(TVardelDatabase* connection, const QString& table);

// messengerpropertiesb: FldName (CHAR(254) key), FldBlob.
bool CheckMessengerPropertiesBTable(TVardelDatabase* connection);
// Drops the indexes FldName and MsgPropBKey1, then MsgPropBKey1 on FldName, unique.
bool IndexMessengerPropertiesBTable(TVardelDatabase* connection, const QString& table);

// messengermessages: the open messages.
bool CheckMessengerMessagesTable(TVardelDatabase* connection);
// Re-creates MsgKey1 on MsgSequenceNumber, unique.
bool IndexMessengerMessagesTable(TVardelDatabase* connection, const QString& table);

// messengerhistory: the history of messages.
bool CheckMessengerHistoryTable(TVardelDatabase* connection);
// Drops LogKey1, LogKey2, MsgHisKey1 and MsgHisKey2, then makes MsgHisKey1
// (MsgSequenceNumber) and MsgHisKey2 (MsgTime).
bool IndexMessengerHistoryTable(TVardelDatabase* connection, const QString& table);
