#pragma once

// A small JSON scanner that finds things in a document's text without building a tree.
// It is tolerant on purpose: loggers write trailing commas and other slips that a strict
// parser refuses. Each operation works on a character buffer with an explicit length,
// never allocates or copies, and returns a pointer into the caller's text (null for none)
// with a length through an out argument. Strings are taken raw: escapes are not decoded,
// but an escaped character (such as \") never ends a string.

// `text` begins at "{" or "["; counts braces and brackets outside strings up to the one
// that closes it. `end` is the number of characters up to and including that one. Null
// when the text ends first (unbalanced input) or does not begin with a bracket.
const char* JsonFindEnd(const char* text, int length, int& end);

// The value after the first ":" of the text (blanks and control characters skipped): an
// object or array with its brackets; a string's content without its quotes; true, false
// or null (case ignored); otherwise as much as reads as a decimal number, which may be
// nothing (an empty text, not null). Null when there is no ":", only blanks after it, an
// unbalanced object or array, or an unterminated string.
const char* JsonValue(const char* text, int length, int& valueLength);

// The value of `key` at the top level of the object: a string equal to the key (exactly)
// that is not itself a value (not preceded by ":"). Null when the object has no such key.
// Blanks and a comma around the object (as JsonElement gives them) do no harm.
const char* JsonValueOf(const char* object, int length, const char* key, int& valueLength);

// Element `index` (from 0) of the array, which begins at its "[" and ends at its closing
// bracket: its first character (blanks before it included) and its length (the comma
// after it included). Null when the array has fewer elements; a trailing comma does not
// make another element.
const char* JsonElement(const char* array, int length, int index, int& elementLength);

// The elements one after the other, for a walk that stays linear in the array's length:
// `position` starts at 1 (just after the "[") and is moved past the element returned.
// The same elements as JsonElement with the index counting up; null after the last.
const char* JsonNextElement(const char* array, int length, int& position, int& elementLength);
