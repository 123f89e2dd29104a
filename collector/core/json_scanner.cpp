/*
 * Finds values in JSON text by walking its characters, keeping no state between calls. JsonValueOf
 * locates a key and hands the text behind it to JsonValue, which measures the value, using
 * JsonFindEnd for objects and arrays. StringEnd lets the walks jump over strings, so brackets and
 * commas inside them have no effect. A length argument means something only when the returned
 * pointer is not null.
 */
#include "collector/core/json_scanner.h"

#include <cstring>

#include "collector/core/import_values.h"

namespace {

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) < '!';
}

// Index of the quote that closes the string whose opening quote is at `open`; -1 when
// the text ends first.
int StringEnd(const char* text, int length, int open) {
    for (int i = open + 1; i < length; ++i) {
        // Skips the character after a backslash: in "a\"b" the quote at index 3 is passed and
        // index 5 is returned.
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i;
        }
    }
    return -1;
}

// The word must be given in lower case, since only the text is folded.
bool StartsWithWord(const char* text, int length, const char* word) {
    const int size = static_cast<int>(std::strlen(word));
    if (length < size) {
        return false;
    }
    for (int i = 0; i < size; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

const char* JsonFindEnd(const char* text, int length, int& end) {
    if (text == nullptr || length < 1 || (text[0] != '{' && text[0] != '[')) {
        return nullptr;
    }
    // One counter serves both kinds of bracket, so a "}" also closes a "[". In {"a":[1]} it goes
    // 1, 2, 1, 0 and end becomes 9.
    int depth = 0;
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '"') {
            i = StringEnd(text, length, i);
            if (i < 0) {
                return nullptr;
            }
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) {
                end = i + 1;
                return text;
            }
        }
    }
    return nullptr;
}

const char* JsonValue(const char* text, int length, int& valueLength) {
    if (text == nullptr || length < 1) {
        return nullptr;
    }
    const void* colon = std::memchr(text, ':', static_cast<size_t>(length));
    if (colon == nullptr) {
        return nullptr;
    }
    int p = static_cast<int>(static_cast<const char*>(colon) - text) + 1;
    while (p < length && IsBlank(text[p])) {
        ++p;
    }
    if (p >= length) {
        return nullptr;
    }
    const char* value = text + p;
    const int left = length - p;
    switch (*value) {
        case '{':
        case '[':
            return JsonFindEnd(value, left, valueLength);
        case '"': {
            const int close = StringEnd(value, left, 0);
            if (close < 0) {
                return nullptr;
            }
            // close counts from the opening quote, so "ab" has close 3 and length 2.
            valueLength = close - 1;
            return value + 1;
        }
        default:
            break;
    }
    if (StartsWithWord(value, left, "true") || StartsWithWord(value, left, "null")) {
        valueLength = 4;
    } else if (StartsWithWord(value, left, "false")) {
        valueLength = 5;
    } else {
        valueLength = DecimalNumberLength(value, left);
    }
    return value;
}

const char* JsonValueOf(const char* object, int length, const char* key, int& valueLength) {
    if (object == nullptr || key == nullptr) {
        return nullptr;
    }
    const int keyLength = static_cast<int>(std::strlen(key));
    int depth = 0;
    char previous = 0;  // the last character before this one that is no blank
    for (int i = 0; i < length; ++i) {
        const char c = object[i];
        if (c == '"') {
            const int close = StringEnd(object, length, i);
            if (close < 0) {
                return nullptr;
            }
            // Depth 1 is the object's own level, so keys of nested objects are not matched. The
            // ":" test tells values from keys: looking for "b" in {"a":"b","b":1} passes the first
            // "b" and finds 1. The first matching key wins.
            if (depth == 1 && previous != ':' && close - i - 1 == keyLength &&
                std::memcmp(object + i + 1, key, static_cast<size_t>(keyLength)) == 0) {
                return JsonValue(object + close + 1, length - close - 1, valueLength);
            }
            i = close;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // Leaving the object ends the search. No closing brace is needed for a key to be
            // found, so the entries before a cut can still be read.
            if (--depth <= 0) {
                return nullptr;
            }
        }
        if (!IsBlank(c)) {
            previous = c;
        }
    }
    return nullptr;
}

// The last character is taken as the closing bracket unchecked, so pass the array exactly as
// JsonValue measured it. For "[1,2,]" the calls give "1," and "2,", moving position from 1 to 3 to
// 5, then null.
const char* JsonNextElement(const char* array, int length, int& position, int& elementLength) {
    if (array == nullptr || length < 2 || array[0] != '[' || position < 1) {
        return nullptr;
    }
    const int last = length - 1;  // the closing bracket
    const int start = position;
    int depth = 0;
    for (int i = start; i <= last; ++i) {
        const char c = array[i];
        const bool endOfArray = i == last;
        if (!endOfArray) {
            if (c == '"') {
                const int close = StringEnd(array, last, i);
                if (close < 0) {
                    return nullptr;
                }
                i = close;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
                continue;
            }
            if (c == '}' || c == ']') {
                --depth;
                continue;
            }
            if (c != ',' || depth != 0) {
                continue;
            }
        }
        // An element ends here: at a comma (included) or before the closing bracket.
        if (endOfArray) {
            // Only blanks before the closing bracket mean an empty array or a trailing comma, not
            // an element.
            bool blank = true;
            for (int j = start; j < i && blank; ++j) {
                blank = IsBlank(array[j]);
            }
            if (blank) {
                return nullptr;
            }
        }
        const int stop = endOfArray ? i : i + 1;
        elementLength = stop - start;
        // Past the last element position becomes length, so the next call's loop does not run.
        position = endOfArray ? length : stop;
        return array + start;
    }
    return nullptr;
}

const char* JsonElement(const char* array, int length, int index, int& elementLength) {
    if (index < 0) {
        return nullptr;
    }
    // Walks from the start on each call; elementLength is overwritten at every step.
    int position = 1;
    const char* element = nullptr;
    for (int current = 0; current <= index; ++current) {
        element = JsonNextElement(array, length, position, elementLength);
        if (!element) {
            return nullptr;
        }
    }
    return element;
}
