/* A collector driver whose editors need no window. The unit's properties (given to
 * _InitializeDriver) hold rules, one "NAME=value" per line:
 *   EDIT=<template>   the edited text: "$TEXT" the text given, "$CODE" the command code,
 *                     "$LEN" the length of the text given (default "$TEXT")
 *   FAIL=<message>    every editor returns false and reports the message
 * Texts live in the caller's 8192-byte buffers; nothing is written past them. */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define TD_BUFFER 8192
#define TD_EXPORT __attribute__((visibility("default")))

/* State behind one handle. calloc zeroes it, so the three texts start out empty, and
   _ShutdownDriver frees it. */
typedef struct {
    char edit[TD_BUFFER];
    char fail[TD_BUFFER];
    char lastError[TD_BUFFER];
    /* Set as soon as a FAIL line is found, even one with an empty message. */
    int editFails;
} TestDriver;

/* Copies the value of "name=" from the properties into `out` (empty when absent). */
static int td_rule(const char* properties, const char* name, char* out) {
    size_t nameLength = strlen(name);
    const char* line = properties;
    out[0] = '\0';
    while (line && *line) {
        /* Requiring '=' right after the name keeps "EDIT" from matching a line such as "EDITOR=x".
           The first matching line wins, as the function returns there. */
        if (strncmp(line, name, nameLength) == 0 && line[nameLength] == '=') {
            const char* value = line + nameLength + 1;
            /* Stopping at '\r' as well keeps a carriage return out of the value when lines end in
               CRLF. */
            size_t length = strcspn(value, "\r\n");
            if (length >= TD_BUFFER) length = TD_BUFFER - 1;
            memcpy(out, value, length);
            out[length] = '\0';
            return 1;
        }
        line = strchr(line, '\n');
        if (line) ++line;
    }
    return 0;
}

/* Cuts the piece to the room left and terminates `out` after each call. `*used` never passes
   TD_BUFFER - 1, so the subtraction cannot wrap: with 8190 bytes used, a piece of 5 is cut to 1. */
static void td_append(char* out, size_t* used, const char* text, size_t length) {
    if (*used + length > TD_BUFFER - 1) length = TD_BUFFER - 1 - *used;
    memcpy(out + *used, text, length);
    *used += length;
    out[*used] = '\0';
}

/* Expands the EDIT template into a local buffer and copies it over `text` only at the end, because
   "$TEXT" may occur repeatedly and needs the given text intact. When it returns 0, `text` is
   unchanged. */
static int td_edit(TestDriver* driver, char* text, int code) {
    char result[TD_BUFFER];
    char number[32];
    const char* rule;
    size_t used = 0;
    size_t given = strnlen(text, TD_BUFFER - 1);
    if (!driver) return 0;
    if (driver->editFails) {
        snprintf(driver->lastError, TD_BUFFER, "%s", driver->fail);
        return 0;
    }
    rule = driver->edit[0] ? driver->edit : "$TEXT";
    result[0] = '\0';
    /* Given "abc" and code 3, the template "$TEXT-$CODE-$LEN" yields "abc-3-3". A '$' that starts
       none of the three marks is copied as an ordinary character. */
    while (*rule) {
        if (strncmp(rule, "$TEXT", 5) == 0) {
            td_append(result, &used, text, given);
            rule += 5;
        } else if (strncmp(rule, "$CODE", 5) == 0) {
            snprintf(number, sizeof number, "%d", code);
            td_append(result, &used, number, strlen(number));
            rule += 5;
        } else if (strncmp(rule, "$LEN", 4) == 0) {
            snprintf(number, sizeof number, "%zu", given);
            td_append(result, &used, number, strlen(number));
            rule += 4;
        } else {
            td_append(result, &used, rule, 1);
            ++rule;
        }
    }
    /* The extra byte is the terminator; `used` is at most 8191, so no more than 8192 bytes are
       written. */
    memcpy(text, result, used + 1);
    return 1;
}

TD_EXPORT int _GetDriverVersion(void) { return QORV_TEST_DRIVER_VERSION; }
TD_EXPORT int _GetDriverDescription(char* text) {
    snprintf(text, TD_BUFFER, "Test driver");
    return 1;
}
TD_EXPORT int _EditDriverProperties(char* text) { (void)text; return 1; }

/* The text stays empty until an editor has failed, since only td_edit fills lastError. */
TD_EXPORT int _GetLastErrorText(intptr_t handle, char* text) {
    if (!handle) return 0;
    snprintf(text, TD_BUFFER, "%s", ((TestDriver*)handle)->lastError);
    return 1;
}

/* The handle is the driver's address as an integer. 0 reports a failed allocation, and td_edit and
   _GetLastErrorText refuse that value. */
TD_EXPORT intptr_t _InitializeDriver(char* properties) {
    TestDriver* driver = calloc(1, sizeof *driver);
    if (!driver) return 0;
    td_rule(properties, "EDIT", driver->edit);
    driver->editFails = td_rule(properties, "FAIL", driver->fail);
    return (intptr_t)driver;
}

/* There is no command here, so "$CODE" expands to 0. */
TD_EXPORT int _EditTagProperties(intptr_t handle, char* text) { return td_edit((TestDriver*)handle, text, 0); }
TD_EXPORT int _EditReadCommand(intptr_t handle, char* text, int code) { return td_edit((TestDriver*)handle, text, code); }
TD_EXPORT int _EditWriteCommand(intptr_t handle, char* text, int code) { return td_edit((TestDriver*)handle, text, code); }

/* Sessions are not used by the desktop program: bound, never called. */
TD_EXPORT int _StartSession(intptr_t handle) { (void)handle; return 0; }
TD_EXPORT int _GetFirstTag(intptr_t handle) { (void)handle; return 0; }
TD_EXPORT int _GetNextTag(intptr_t handle) { (void)handle; return 0; }
#ifndef QORV_TEST_DRIVER_NO_DAQCODE
/* Defining QORV_TEST_DRIVER_NO_DAQCODE builds a driver library without this export. */
TD_EXPORT int _GetDaqCode(intptr_t handle) { (void)handle; return 0; }
#endif
TD_EXPORT int _ReadFirstValue(intptr_t handle) { (void)handle; return 0; }
TD_EXPORT int _ReadNextValue(intptr_t handle) { (void)handle; return 0; }
TD_EXPORT int _WriteValue(intptr_t handle) { (void)handle; return 0; }
#ifdef QORV_TEST_DRIVER_FIRST_ASSET_ONLY
/* Exported only when QORV_TEST_DRIVER_FIRST_ASSET_ONLY is defined, and then with no function for a
   next asset beside it. */
TD_EXPORT int _GetFirstDigitalAsset(intptr_t handle) { (void)handle; return 0; }
#endif
TD_EXPORT int _EndSession(intptr_t handle) { (void)handle; return 0; }
TD_EXPORT int _AbortSession(intptr_t handle) { (void)handle; return 0; }
TD_EXPORT int _GetDriverProperties(intptr_t handle, char* text) { (void)handle; (void)text; return 0; }
TD_EXPORT int _KeepConnected(intptr_t handle) { (void)handle; return 0; }

/* Handle 0 is harmless, as free ignores a null pointer. Other handles are dead after this call. */
TD_EXPORT void _ShutdownDriver(intptr_t handle) { free((TestDriver*)handle); }
