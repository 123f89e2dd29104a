#pragma once

class TVardelMainForm;

// Acknowledges the tag's alarm named by `code` (32-38 an action taken, 48-54 the alarm
// solved) and then tells the messenger about the acknowledged message. The
// acknowledgement is stored first, so a messenger that is down loses nothing here; its
// failure goes to the window's status. True when the messenger was told.
bool AcknowledgeMapAlarm(TVardelMainForm& form, int tagId, int code);
